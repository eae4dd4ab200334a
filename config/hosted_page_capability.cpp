#include "config/hosted_page_capability.h"

#include <utility>
#include <vector>

#include "config/identity.h"
#include "framework/acl/catalogue.h"
#include "framework/acl/resolve.h"

namespace tavlin {

std::string hosted_page_remote_url() {
  std::string text = identity::kFrontendDist;
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

fw::acl::Capability hosted_page_capability(std::string remote_url_text) {
  return fw::acl::Capability{
      .identifier = "hosted-page",
      .description =
          "Lets the hosted application move the main window and toggle its "
          "maximisation from its own title-bar area.",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote_urls = {std::move(remote_url_text)},
      .permissions = {"core:window:allow-internal-toggle-maximize",
                      "core:window:allow-start-dragging"},
      .platforms = {},
  };
}

fw::Expected<fw::acl::Authority> build_hosted_page_authority(std::string_view remote_url_text) {
  return fw::acl::resolve(fw::acl::builtin_catalogue(),
                          {hosted_page_capability(std::string(remote_url_text))});
}

}  // namespace tavlin
