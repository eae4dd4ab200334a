/*
 * Builds the permission grant for the hosted page. The URL is reduced to its serialized origin,
 * that text becomes the one remote pattern of a capability bound to the window "main", and the
 * capability is resolved against the built-in catalogue, with a failure returned to the caller.
 */
#include "config/hosted_page_capability.h"

#include <utility>
#include <vector>

#include "framework/acl/catalogue.h"
#include "framework/acl/resolve.h"

namespace tavlin {

std::string hosted_page_remote_url(const fw::url::Url& hosted) {
  return hosted.origin().serialize();
}

fw::acl::Capability hosted_page_capability(std::optional<std::string> remote_url_text) {
  std::vector<std::string> remote_urls;
  // Without a URL the list stays empty, leaving `local` as the capability's one source of admitted
  // pages.
  if (remote_url_text) remote_urls.push_back(std::move(*remote_url_text));
  return fw::acl::Capability{
      .identifier = "hosted-page",
      .description =
          "Lets the hosted application move the main window and toggle its "
          "maximisation from its own title-bar area.",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote_urls = std::move(remote_urls),
      .permissions = {"core:window:allow-internal-toggle-maximize",
                      "core:window:allow-start-dragging"},
      .platforms = {},
  };
}

fw::Expected<fw::acl::Authority> build_hosted_page_authority(
    std::optional<std::string_view> remote_url_text) {
  std::optional<std::string> text;
  if (remote_url_text) text = std::string(*remote_url_text);
  return fw::acl::resolve(fw::acl::builtin_catalogue(), {hosted_page_capability(std::move(text))});
}

}  // namespace tavlin
