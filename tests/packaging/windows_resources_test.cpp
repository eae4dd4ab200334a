// Reads back the Windows resources that windres compiled from resources/ and checks them
// against the identity, and the icon files against the default window icon.

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "config/default_window_icon.h"
#include "config/identity.h"
#include "framework/app/semver.h"
#include "framework/base/expected.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2))
                                                       << 16;
}
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

std::string ascii(const std::u16string& text) {
  std::string out;
  for (char16_t c : text)
    out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// ---- .res files: a sequence of resources, each a header and its data, DWORD-aligned. -----

// A resource type or name: a number, or a UTF-16 string.
using ResourceId = std::variant<std::uint16_t, std::u16string>;

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;
constexpr std::uint16_t kEnglishUnitedStates = 1033;

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  Bytes data;
};

// Reads an id at `at`, which moves past it; fails when it runs past `end`.
fw::Expected<ResourceId> read_id(const Bytes& b, std::size_t& at, std::size_t end) {
  if (at + 2 > end) return fw::make_error("resource id runs past its header");
  if (le16(b, at) == 0xFFFF) {
    if (at + 4 > end) return fw::make_error("numeric resource id runs past its header");
    ResourceId id = le16(b, at + 2);
    at += 4;
    return id;
  }
  std::u16string name;
  for (;;) {
    if (at + 2 > end) return fw::make_error("resource name is not terminated");
    const char16_t c = le16(b, at);
    at += 2;
    if (c == 0) return ResourceId{name};
    name += c;
  }
}

fw::Expected<std::vector<Resource>> read_res(const Bytes& b) {
  std::vector<Resource> out;
  std::size_t at = 0;
  bool first = true;
  while (at < b.size()) {
    if (b.size() - at < 8) return fw::make_error("truncated resource header");
    const std::uint32_t data_size = le32(b, at);
    const std::uint32_t header_size = le32(b, at + 4);
    if (header_size < 8 || b.size() - at < std::size_t{header_size} + data_size) {
      return fw::make_error("resource at " + std::to_string(at) + " runs past the file");
    }
    const std::size_t header_end = at + header_size;
    std::size_t cursor = at + 8;
    auto type = read_id(b, cursor, header_end);
    if (!type) return type.error();
    auto name = read_id(b, cursor, header_end);
    if (!name) return name.error();
    cursor = at + align4(cursor - at);
    // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
    if (cursor + 16 > header_end) return fw::make_error("resource header too short");
    Resource r{*type, *name, le16(b, cursor + 6),
               Bytes(b.begin() + static_cast<std::ptrdiff_t>(header_end),
                     b.begin() + static_cast<std::ptrdiff_t>(header_end + data_size))};
    // A .res file opens with an empty resource of type 0 and name 0 that marks the 32-bit
    // format.
    if (first) {
      if (r.type != ResourceId{std::uint16_t{0}} || r.name != ResourceId{std::uint16_t{0}} ||
          data_size != 0) {
        return fw::make_error("the file does not open with the 32-bit .res marker");
      }
      first = false;
    } else {
      out.push_back(std::move(r));
    }
    at = align4(header_end + data_size);
  }
  if (first) return fw::make_error("empty .res file");
  return out;
}

const std::vector<Resource>& resources() {
  static const std::vector<Resource> all = [] {
    auto read = read_res(read_file(TAVLIN_RES_FILE));
    if (!read) {
      ADD_FAILURE() << TAVLIN_RES_FILE << ": " << read.error().message;
      return std::vector<Resource>{};
    }
    return std::move(*read);
  }();
  return all;
}

const Resource* find(std::uint16_t type, std::uint16_t name) {
  for (const Resource& r : resources()) {
    if (r.type == ResourceId{type} && r.name == ResourceId{name}) return &r;
  }
  return nullptr;
}

// ---- PNG: enough of a decoder for 8-bit RGBA, non-interlaced images. ---------------------

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t colour_type = 0;
  Bytes rgba;
};

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

fw::Expected<Image> decode_png(const Bytes& png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
    return fw::make_error("no PNG signature");
  }
  Image image;
  Bytes compressed;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (png.size() - at < 12) return fw::make_error("truncated chunk");
    const std::uint32_t length = be32(png, at);
    if (png.size() - at - 12 < length) return fw::make_error("chunk runs past the file");
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint8_t* data = png.data() + at + 8;
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + at + 4, length + 4);
    if (crc != be32(png, at + 8 + length)) return fw::make_error("bad CRC in " + type);
    if (type == "IHDR") {
      if (length != 13) return fw::make_error("bad IHDR");
      image.width = be32(png, at + 8);
      image.height = be32(png, at + 12);
      image.bit_depth = data[8];
      image.colour_type = data[9];
      if (data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return fw::make_error("unexpected compression, filter or interlace method");
      }
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (image.bit_depth != 8 || image.colour_type != 6) {
    return fw::make_error("not 8-bit RGBA");
  }
  const std::size_t stride = std::size_t{image.width} * 4;
  Bytes raw((stride + 1) * image.height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return fw::make_error("image data does not inflate to its size");
  }
  image.rgba.resize(stride * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    if (filter > 4) return fw::make_error("unknown filter type " + std::to_string(filter));
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &image.rgba[y * stride];
    const std::uint8_t* up = y > 0 ? out - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // None, Sub, Up, Average, Paeth, from the left (a), upper (b) and upper left (c) bytes.
      const std::uint8_t a = x >= 4 ? out[x - 4] : 0;
      const std::uint8_t b = up ? up[x] : 0;
      const std::uint8_t c = up && x >= 4 ? up[x - 4] : 0;
      const std::uint8_t predictors[] = {0, a, b, static_cast<std::uint8_t>((a + b) / 2),
                                         paeth(a, b, c)};
      out[x] = static_cast<std::uint8_t>(in[x] + predictors[filter]);
    }
  }
  return image;
}

// ---- Version information: a tree of nodes, each length, value length, type, key, value,
// children, DWORD-aligned. ---------------------------------------------------------------

struct VersionNode {
  std::string key;
  std::uint16_t type = 0;  // 1 text, 0 binary
  Bytes value;             // text values as UTF-16LE, without the terminating NUL
  std::vector<VersionNode> children;
};

fw::Expected<VersionNode> read_version_node(const Bytes& b, std::size_t at, std::size_t end) {
  if (end - at < 6) return fw::make_error("truncated version node");
  const std::size_t length = le16(b, at);
  const std::size_t value_length = le16(b, at + 2);
  VersionNode node;
  node.type = le16(b, at + 4);
  if (length < 6 || length > end - at) return fw::make_error("version node runs past its parent");
  const std::size_t node_end = at + length;
  std::size_t cursor = at + 6;
  auto key = read_id(b, cursor, node_end);
  if (!key || !std::holds_alternative<std::u16string>(*key)) {
    return fw::make_error("version node without a key");
  }
  node.key = ascii(std::get<std::u16string>(*key));
  cursor = align4(cursor);
  std::size_t value_bytes = node.type == 1 ? value_length * 2 : value_length;
  if (value_bytes > node_end - std::min(cursor, node_end)) {
    return fw::make_error("value of " + node.key + " runs past its node");
  }
  if (node.type == 1 && value_bytes >= 2 && le16(b, cursor + value_bytes - 2) == 0) {
    value_bytes -= 2;
  }
  node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(cursor),
                    b.begin() + static_cast<std::ptrdiff_t>(cursor + value_bytes));
  cursor = align4(cursor + (node.type == 1 ? value_length * 2 : value_length));
  while (cursor < node_end) {
    auto child = read_version_node(b, cursor, node_end);
    if (!child) return child.error();
    cursor = align4(cursor + le16(b, cursor));
    node.children.push_back(std::move(*child));
  }
  return node;
}

std::string text_value(const VersionNode& node) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2)
    text += static_cast<char16_t>(le16(node.value, i));
  return ascii(text);
}

// ---- Manifest: the start tags of an XML text, enough to see which elements it declares. ----

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
};

fw::Expected<std::vector<Element>> start_tags(std::string_view xml) {
  std::vector<Element> out;
  auto skip_to = [&](std::size_t& at, std::string_view end) {
    const std::size_t found = xml.find(end, at);
    at = found == std::string_view::npos ? xml.size() + 1 : found + end.size();
    return found != std::string_view::npos;
  };
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
    const std::string_view rest = xml.substr(at);
    const bool ok = rest.starts_with("<?")     ? skip_to(at, "?>")
                    : rest.starts_with("<!--") ? skip_to(at, "-->")
                    : rest.starts_with("</")   ? skip_to(at, ">")
                                               : true;
    if (!ok) return fw::make_error("unterminated markup");
    if (!rest.starts_with("<?") && !rest.starts_with("<!--") && !rest.starts_with("</")) {
      Element element;
      ++at;
      while (at < xml.size() && !is_space(xml[at]) && xml[at] != '>' && xml[at] != '/') {
        element.name += xml[at++];
      }
      for (;;) {
        while (at < xml.size() && is_space(xml[at]))
          ++at;
        if (at >= xml.size()) return fw::make_error("unterminated tag " + element.name);
        if (xml[at] == '>' || xml.substr(at, 2) == "/>") break;
        const std::size_t equals = xml.find('=', at);
        if (equals == std::string_view::npos || equals + 1 >= xml.size()) {
          return fw::make_error("attribute without a value in " + element.name);
        }
        const char quote = xml[equals + 1];
        const std::size_t close = xml.find(quote, equals + 2);
        if ((quote != '"' && quote != '\'') || close == std::string_view::npos) {
          return fw::make_error("unquoted attribute in " + element.name);
        }
        element.attributes[std::string(xml.substr(at, equals - at))] =
            std::string(xml.substr(equals + 2, close - equals - 2));
        at = close + 1;
      }
      out.push_back(std::move(element));
    }
  }
  return out;
}

// ---- The checks. ----------------------------------------------------------------------------

TEST(WindowsResources, HoldTheIconGroupVersionAndManifestOnly) {
  using Key = std::tuple<ResourceId, ResourceId, std::uint16_t>;
  std::vector<Key> actual;
  for (const Resource& r : resources())
    actual.emplace_back(r.type, r.name, r.language);
  std::sort(actual.begin(), actual.end());

  std::vector<Key> expected;
  for (std::uint16_t id = 1; id <= 6; ++id)
    expected.emplace_back(kRtIcon, id, kEnglishUnitedStates);
  expected.emplace_back(kRtGroupIcon, std::uint16_t{32512}, kEnglishUnitedStates);
  expected.emplace_back(kRtVersion, std::uint16_t{1}, kEnglishUnitedStates);
  expected.emplace_back(kRtManifest, std::uint16_t{1}, kEnglishUnitedStates);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(actual, expected);
}

TEST(WindowsResources, IconGroupListsSixPngImagesInDirectoryOrder) {
  const Resource* group = find(kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  const Bytes& d = group->data;
  ASSERT_GE(d.size(), 6u);
  EXPECT_EQ(le16(d, 0), 0);  // reserved
  EXPECT_EQ(le16(d, 2), 1);  // icons, not cursors
  ASSERT_EQ(le16(d, 4), 6);
  ASSERT_EQ(d.size(), 6u + 6 * 14);

  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::uint16_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("directory entry " + std::to_string(i));
    const std::size_t e = 6 + std::size_t{i} * 14;
    const std::uint32_t size = sizes[i];
    EXPECT_EQ(d[e], size % 256);      // width; 0 stands for 256
    EXPECT_EQ(d[e + 1], size % 256);  // height
    EXPECT_EQ(d[e + 2], 0);           // no palette
    EXPECT_EQ(le16(d, e + 4), 1);     // planes
    EXPECT_EQ(le16(d, e + 6), 32);    // bits per pixel
    const std::uint16_t id = le16(d, e + 12);
    EXPECT_EQ(id, i + 1);

    const Resource* icon = find(kRtIcon, id);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(le32(d, e + 8), icon->data.size());
    auto image = decode_png(icon->data);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
  }
}

TEST(WindowsResources, EveryWindowIconImageIsTheIconSetsImageOfItsSize) {
  const fw::WindowIcon icon = tavlin::default_window_icon();
  std::vector<std::uint32_t> sizes;
  for (const fw::Icon& image : icon.images)
    sizes.push_back(image.width);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256}));
  EXPECT_EQ(icon.theme_name, "com.quillbank.agent");

  const Resource* group = find(kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  for (const fw::Icon& image : icon.images) {
    const std::uint32_t size = image.width;
    SCOPED_TRACE(std::to_string(size) + " pixels");
    ASSERT_EQ(image.height, size);
    ASSERT_EQ(image.rgba.size(), std::size_t{size} * size * 4);
    // The icon group's image of that size, or the installed icon's (128 is not in the group).
    Bytes png;
    for (std::size_t e = 6; e + 14 <= group->data.size(); e += 14) {
      const Resource* entry = find(kRtIcon, le16(group->data, e + 12));
      if (group->data[e] == size % 256 && entry != nullptr) png = entry->data;
    }
    if (png.empty()) {
      png = read_file(std::string(TAVLIN_ICONS_DIR) + "/" + std::to_string(size) + "x" +
                      std::to_string(size) + ".png");
    }
    auto decoded = decode_png(png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_TRUE(decoded->rgba == image.rgba) << "the window icon differs from the icon set";

    // Transparent corners and an opaque middle, in straight alpha: a blank or premultiplied
    // rendering would fail here.
    auto alpha = [&](std::size_t x, std::size_t y) { return image.rgba[(y * size + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(size - 1, size - 1), 0);
    EXPECT_EQ(alpha(size / 2, size / 2), 255);
  }
}

TEST(WindowsResources, VersionInformationCarriesTheIdentity) {
  const Resource* resource = find(kRtVersion, 1);
  ASSERT_NE(resource, nullptr);
  auto root = read_version_node(resource->data, 0, resource->data.size());
  ASSERT_TRUE(root) << root.error().message;
  EXPECT_EQ(root->key, "VS_VERSION_INFO");

  auto version = fw::semver::parse(tavlin::identity::kVersion);
  ASSERT_TRUE(version);
  const auto ms = static_cast<std::uint32_t>(version->major << 16 | version->minor);
  const auto ls = static_cast<std::uint32_t>(version->patch << 16);
  const Bytes& f = root->value;
  ASSERT_EQ(f.size(), 52u);
  EXPECT_EQ(le32(f, 0), 0xFEEF04BDu);  // signature
  EXPECT_EQ(le32(f, 8), ms);           // file version
  EXPECT_EQ(le32(f, 12), ls);
  EXPECT_EQ(le32(f, 16), ms);  // product version
  EXPECT_EQ(le32(f, 20), ls);
  EXPECT_EQ(le32(f, 24), 0x3Fu);        // flags mask
  EXPECT_EQ(le32(f, 28), 0u);           // flags
  EXPECT_EQ(le32(f, 32), 0x00040004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(le32(f, 36), 1u);           // VFT_APP
  EXPECT_EQ(le32(f, 40), 0u);           // subtype
  EXPECT_EQ(le32(f, 44), 0u);           // date
  EXPECT_EQ(le32(f, 48), 0u);

  ASSERT_EQ(root->children.size(), 2u);
  const VersionNode& strings = root->children[0];
  const VersionNode& vars = root->children[1];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const VersionNode& table = strings.children[0];
  EXPECT_EQ(table.key, "000004b0");
  std::vector<std::pair<std::string, std::string>> actual;
  for (const VersionNode& s : table.children) {
    EXPECT_EQ(s.type, 1) << s.key;
    EXPECT_TRUE(s.children.empty()) << s.key;
    actual.emplace_back(s.key, text_value(s));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CompanyName", tavlin::identity::kCompany},
      {"FileDescription", tavlin::identity::kProductName},
      {"FileVersion", tavlin::identity::kVersion},
      {"ProductName", tavlin::identity::kProductName},
      {"ProductVersion", tavlin::identity::kVersion}};
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual[0].second, "quillbank");
  EXPECT_EQ(actual[2].second, "0.1.0");

  EXPECT_EQ(vars.key, "VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, "Translation");
  EXPECT_EQ(vars.children[0].value, (Bytes{0x00, 0x00, 0xB0, 0x04}));  // 0x0000, 1200
}

TEST(WindowsResources, ManifestDeclaresCommonControlsAndPerMonitorDpiAwareness) {
  const Resource* resource = find(kRtManifest, 1);
  ASSERT_NE(resource, nullptr);
  const std::string text(resource->data.begin(), resource->data.end());
  auto tags = start_tags(text);
  ASSERT_TRUE(tags) << tags.error().message;

  std::vector<std::string> names;
  for (const Element& e : *tags)
    names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"assembly", "dependency", "dependentAssembly",
                                             "assemblyIdentity", "application", "windowsSettings",
                                             "dpiAware", "dpiAwareness"}));
  ASSERT_EQ(tags->size(), 8u);
  // Without it Windows draws the page as a stretched bitmap on a scaled display.
  EXPECT_NE(text.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
  EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos);
  EXPECT_EQ((*tags)[0].attributes,
            (std::map<std::string, std::string>{{"xmlns", "urn:schemas-microsoft-com:asm.v1"},
                                                {"manifestVersion", "1.0"}}));
  EXPECT_EQ((*tags)[3].attributes,
            (std::map<std::string, std::string>{{"type", "win32"},
                                                {"name", "Microsoft.Windows.Common-Controls"},
                                                {"version", "6.0.0.0"},
                                                {"processorArchitecture", "*"},
                                                {"publicKeyToken", "6595b64144ccf1df"},
                                                {"language", "*"}}));
}

TEST(PackagingIcons, IconListFilesAreWhatTheyAreNamed) {
  struct Case {
    const char* file;
    std::uint32_t size;
  };
  for (const Case& c :
       {Case{"32x32.png", 32}, Case{"128x128.png", 128}, Case{"128x128@2x.png", 256}}) {
    auto image = decode_png(read_file(std::string(TAVLIN_ICONS_DIR) + "/" + c.file));
    ASSERT_TRUE(image) << c.file << ": " << image.error().message;
    EXPECT_EQ(image->width, c.size) << c.file;
    EXPECT_EQ(image->height, c.size) << c.file;
  }

  // icon.icns: "icns", the file's length, then elements of type, length and data that fill it.
  const Bytes icns = read_file(std::string(TAVLIN_ICONS_DIR) + "/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 8 <= icns.size() && be32(icns, at + 4) >= 8) {
    types.emplace_back(icns.begin() + static_cast<std::ptrdiff_t>(at),
                       icns.begin() + static_cast<std::ptrdiff_t>(at + 4));
    at += be32(icns, at + 4);
  }
  EXPECT_EQ(at, icns.size());
  for (const char* type : {"il32", "it32", "ic08", "ic09"}) {  // 32, 128, 256, 512 pixels
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }
}

}  // namespace
