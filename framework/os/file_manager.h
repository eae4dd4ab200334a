#pragma once

// A downloaded file handed to the desktop: opened with its default application, or shown
// selected in the file manager. Neither waits, and a failure leaves the file where it is.

#include <functional>
#include <string_view>

namespace fw::os {

void open_file(std::string_view path);
void show_in_folder(std::string_view path);

// The two, as values that a test can stand in for.
struct FileManager {
  std::function<void(std::string_view)> open_file = &os::open_file;
  std::function<void(std::string_view)> show_in_folder = &os::show_in_folder;
};

}  // namespace fw::os
