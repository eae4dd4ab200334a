// Runs a libFuzzer target without libFuzzer: first every input file given (a folder stands for
// the files in it), then generated inputs (random bytes, and mutations of the files) until
// --runs=N inputs (default 4000) or --seconds=S (default 3) have passed, whichever comes first.
// The generator is seeded with --seed=N (default 1), so a failing run can be repeated. A target
// reports a fault by crashing, as under libFuzzer; the input that crashed is then written to
// ./crash-input (raw bytes) before the process dies.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::string;

// The input being run, for the crash handler.
const char* current_data = nullptr;
std::size_t current_size = 0;

void write_crash_input(int signal_number) {
  // Only async-signal-safe calls here.
  const int fd = ::open("crash-input", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::size_t written = 0;
    while (written < current_size) {
      const ssize_t n = ::write(fd, current_data + written, current_size - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  constexpr char kMessage[] = "crashed; the input is in ./crash-input\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void run_one(const Bytes& input) {
  current_data = input.data();
  current_size = input.size();
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

bool read_file(const std::filesystem::path& path, Bytes& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Pieces that text formats (URLs, HTTP lines, globs, versions) give meaning to.
constexpr std::string_view kTokens[] = {"/",        "//",
                                        "\\",       ":",
                                        "://",      "?",
                                        "#",        "@",
                                        "[",        "]",
                                        ".",        "..",
                                        "/../",     "%",
                                        "%2e",      "%2E%2e",
                                        "%00",      "%ff",
                                        " ",        "\t",
                                        "\r\n",     std::string_view("\0", 1),
                                        "=",        "&",
                                        "*",        "+",
                                        "-",        "0x",
                                        "0",        "255",
                                        "65536",    "::",
                                        "xn--",     "\xff",
                                        "\xc3",     "\xc3\xa9",
                                        "\xe2\x80", "\xef\xbf\xbd"};

class Generator {
 public:
  Generator(std::uint64_t seed, const std::vector<Bytes>& seeds) : random_(seed), seeds_(seeds) {}

  Bytes next() {
    Bytes input;
    if (!seeds_.empty() && pick(4) != 0) {
      input = seeds_[pick(seeds_.size())];
      const std::size_t mutations = 1 + pick(4);
      for (std::size_t i = 0; i < mutations; ++i)
        mutate(input);
    } else {
      const std::size_t size = pick(64);
      for (std::size_t i = 0; i < size; ++i)
        input += static_cast<char>(pick(256));
    }
    return input;
  }

 private:
  std::size_t pick(std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  void mutate(Bytes& input) {
    const std::size_t at = pick(input.size() + 1);
    switch (pick(5)) {
      case 0:  // flip a byte
        if (at < input.size()) input[at] = static_cast<char>(pick(256));
        break;
      case 1:  // insert a token
        input.insert(at, kTokens[pick(std::size(kTokens))]);
        break;
      case 2:  // erase a run
        if (at < input.size()) input.erase(at, 1 + pick(8));
        break;
      case 3:  // repeat a run
        if (at < input.size()) {
          const Bytes run = input.substr(at, 1 + pick(8));
          for (std::size_t k = pick(16); k > 0; --k)
            input.insert(at, run);
        }
        break;
      default:  // splice in part of another seed
        if (!seeds_.empty()) {
          const Bytes& other = seeds_[pick(seeds_.size())];
          const std::size_t from = pick(other.size() + 1);
          input.insert(at, other.substr(from, pick(other.size() - from + 1)));
        }
        break;
    }
  }

  std::mt19937_64 random_;
  const std::vector<Bytes>& seeds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int signal_number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    std::signal(signal_number, write_crash_input);
  }
  long runs = 4000;
  double seconds = 3;
  std::uint64_t seed = 1;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::stol(arg.substr(7));
    } else if (arg.rfind("--seconds=", 0) == 0) {
      seconds = std::stod(arg.substr(10));
    } else if (arg.rfind("--seed=", 0) == 0) {
      seed = std::stoull(arg.substr(7));
    } else {
      paths.emplace_back(arg);
    }
  }

  std::vector<Bytes> seeds;
  for (const auto& path : paths) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(path);
    }
    for (const auto& file : files) {
      Bytes bytes;
      if (!read_file(file, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return 2;
      }
      run_one(bytes);
      seeds.push_back(std::move(bytes));
    }
  }

  Generator generator(seed, seeds);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long generated = 0;
  while (generated < runs && std::chrono::steady_clock::now() < deadline) {
    run_one(generator.next());
    ++generated;
  }
  std::printf("%zu inputs replayed, %ld generated (seed %llu)\n", seeds.size(), generated,
              static_cast<unsigned long long>(seed));
  return 0;
}
