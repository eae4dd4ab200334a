#pragma once

// A downloaded file handed to the desktop: opened with its default application, or shown
// selected in the file manager. Neither waits, and a failure leaves the file where it is.

#include <string_view>

namespace fw::os {

void open_file(std::string_view path);
void show_in_folder(std::string_view path);

}  // namespace fw::os
