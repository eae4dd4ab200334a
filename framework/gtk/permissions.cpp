// Permission prompts. Only pages of the application's content origin may ask; a request from
// anywhere else is refused without a prompt. The user answers in a native dialog that names
// the site. The answer for notifications is kept per origin with the application's data;
// clipboard, location, camera and microphone are asked about each time.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "framework/gtk/desktop.h"
#include "framework/desktop/permission_store.h"
#include "framework/os/private_folder.h"

namespace fw::gtk {
namespace {

// The name under which a web context carries its KeptAnswers as object data.
constexpr const char* kStoreKey = "fw-permission-store";

// One per web context, shared by the web views that use it and changed in place by on_answer.
struct KeptAnswers {
  std::string path;  // empty for a context that keeps nothing (incognito)
  PermissionStore store;
};

// A missing or unreadable file gives the same result as an empty one, so a first start needs no
// special case.
std::string read_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  std::string text(contents, length);
  g_free(contents);
  return text;
}

// Written whole to a private temporary file, then renamed over the old one.
void save(const KeptAnswers& kept) {
  if (kept.path.empty()) return;
  // In the same folder as the real file, so that the rename stays within one filesystem and
  // replaces the old file in one step.
  const std::string temporary = kept.path + ".new";
  ::unlink(temporary.c_str());
  // O_EXCL insists on creating the file itself, which is why a leftover from an interrupted save
  // is unlinked first. Mode 0600 limits it to the user.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = kept.store.serialize();
  // A short write counts as a failure, too, so a truncated file never replaces the old answers.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Closed whether or not the write succeeded, and checked because some write errors surface only
  // here.
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temporary.c_str(), kept.path.c_str()) == 0) return;
  ::unlink(temporary.c_str());
}

// The destroy callback for the context's object data: the temporary unique_ptr frees the answers
// at the end of the statement.
void delete_kept(gpointer kept) {
  std::unique_ptr<KeptAnswers>(static_cast<KeptAnswers*>(kept));
}

// The caller owns both the list and the origins in it. Prepending reverses the order, which
// carries no meaning here.
GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const std::string& origin : origins) {
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

// The engine asks for the kept notification answers whenever it starts a web process, so
// Notification.permission shows them from the first page on.
void on_initialize_notifications(WebKitWebContext* context, KeptAnswers* kept) {
  GList* allowed = security_origins(kept->store.origins(Permission::notifications, Answer::allow));
  GList* denied = security_origins(kept->store.origins(Permission::notifications, Answer::deny));
  // The engine does not take over the lists, so both are freed with their origins afterwards.
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
}

// The answers of this context, loaded once.
KeptAnswers& kept_answers(const Config& config, WebKitWebContext* context) {
  if (auto* kept = static_cast<KeptAnswers*>(g_object_get_data(G_OBJECT(context), kStoreKey))) {
    return *kept;
  }
  auto kept = std::make_unique<KeptAnswers>();
  // For an ephemeral context the path stays empty and save() returns at once. Answers are still
  // remembered in memory, so they hold for as long as the context lives.
  if (!webkit_web_context_is_ephemeral(context)) {
    kept->path = data_folders(config).data + "/permissions";
    kept->store = PermissionStore::parse(read_file(kept->path));
  }
  // Taken before release() empties the pointer; the object itself stays at the same address, so
  // the signal handler and the returned reference remain valid.
  KeptAnswers& ref = *kept;
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(&on_initialize_notifications), &ref);
  // The context owns the answers; its signal handler goes with it.
  g_object_set_data_full(G_OBJECT(context), kStoreKey, kept.release(), &delete_kept);
  return ref;
}

// How a request is worded, and whether its answer is kept. The text in what completes the sentence
// "localhost:6001 wants to ...". A kept answer is stored under Permission::notifications whatever
// the request was, so setting remembered for another kind would mix its answers with those for
// notifications.
struct Asking {
  const char* what;   // "show notifications"
  const char* title;  // "Allow notifications?"
  bool remembered;
};

// Returns nothing for a kind of request that has no prompt; on_permission_request then leaves it
// to the engine's default.
std::optional<Asking> asking_for(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return Asking{"show notifications", "Allow notifications?", true};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return Asking{"see text and images copied to the clipboard", "Allow clipboard access?", false};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return Asking{"know your location", "Allow location access?", false};
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture arrives as a user media request as well, so it is sorted out before the
    // camera and microphone checks.
    if (webkit_user_media_permission_is_for_display_device(media)) return std::nullopt;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    // Tested before the single devices; otherwise a request for both would be presented as one for
    // the camera alone.
    if (audio && video)
      return Asking{"use your camera and microphone", "Allow camera and microphone?", false};
    if (video) return Asking{"use your camera", "Allow camera?", false};
    if (audio) return Asking{"use your microphone", "Allow microphone?", false};
  }
  return std::nullopt;
}

// "localhost:6001" for http://localhost:6001: the part of the origin a person recognises.
std::string site_name(const std::string& serialized) {
  const std::string::size_type scheme_end = serialized.find("://");
  return scheme_end == std::string::npos ? serialized : serialized.substr(scheme_end + 3);
}

// What on_answer needs once the user decides. It holds its own reference to the request, because
// on_permission_request has returned long before that.
struct Prompt {
  GObjectPtr<WebKitPermissionRequest> request;
  KeptAnswers* kept = nullptr;  // set when the answer is kept
  std::string origin;
};

// Answers the engine first, then stores the choice if it is one to keep. Anything but Allow denies
// the request, including closing the dialog.
void on_answer(GtkDialog* dialog, gint response, Prompt* prompt) {
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  if (allowed) {
    webkit_permission_request_allow(prompt->request.get());
  } else {
    webkit_permission_request_deny(prompt->request.get());
  }
  // Closing the dialog without an answer is no answer to keep.
  if (prompt->kept != nullptr && (allowed || response == GTK_RESPONSE_REJECT)) {
    prompt->kept->store.remember(Permission::notifications, prompt->origin,
                                 allowed ? Answer::allow : Answer::deny);
    save(*prompt->kept);
  }
  // Comes last: destroying the dialog drops this handler, and delete_prompt frees the prompt with
  // it.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the signal closure goes away, so the prompt is freed even if the dialog is destroyed
// with its window before anyone answers.
void delete_prompt(gpointer prompt, GClosure* /*closure*/) {
  std::unique_ptr<Prompt>(static_cast<Prompt*>(prompt));
}

// The content origin exists only when frontend_dist holds a URL. If it is unset or holds something
// else, there is no origin to compare with and on_permission_request denies what it would
// otherwise prompt for.
std::optional<url::Url> hosted_url(const AppState& state) {
  const auto& frontend = state.context.config.frontend_dist;
  if (!frontend) return std::nullopt;
  if (const auto* url = std::get_if<url::Url>(&*frontend)) return *url;
  return std::nullopt;
}

// Settles a request in order: kinds without a prompt go to the engine, pages of another origin are
// denied, a kept answer is applied, and only then is the user asked. Returning TRUE tells the
// engine that the request is taken care of, even if the answer comes later.
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               AppState* state) {
  const auto asking = asking_for(request);
  if (!asking) return FALSE;  // the engine's default: refused
  const auto hosted = hosted_url(*state);
  const char* uri = webkit_web_view_get_uri(web_view);
  const auto page = url::parse(uri != nullptr ? uri : "");
  if (!hosted || !page || page->origin().is_opaque() || page->origin() != hosted->origin()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The serialized origin is both the key of the kept answer and the source of the name in the
  // dialog.
  const std::string origin = page->origin().serialize();
  KeptAnswers& kept = kept_answers(state->context.config, webkit_web_view_get_context(web_view));
  if (asking->remembered) {
    // A kept answer, allow or deny, settles the request without a dialog. This is also why a block
    // stays in force on later visits.
    if (const auto answer = kept.store.find(Permission::notifications, origin)) {
      if (*answer == Answer::allow) {
        webkit_permission_request_allow(request);
      } else {
        webkit_permission_request_deny(request);
      }
      return TRUE;
    }
  }

  // For a web view outside any window GTK returns the topmost widget instead, so the result is
  // checked before it serves as the dialog's parent.
  auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(web_view)));
  GtkWidget* dialog = gtk_message_dialog_new(
      gtk_widget_is_toplevel(GTK_WIDGET(window)) ? window : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s wants to %s", site_name(origin).c_str(),
      asking->what);
  gtk_window_set_title(GTK_WINDOW(dialog), asking->title);
  // Block has a response id of its own, which lets on_answer tell a deliberate refusal, which is
  // kept, from a closed dialog, which is not.
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Block", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Allow", GTK_RESPONSE_ACCEPT);
  // Pressing Enter straight away blocks rather than allows.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // The pointer to the kept answers is set for remembered kinds alone, and that is what on_answer
  // tests. The answers still belong to the context, not to the prompt.
  auto prompt =
      std::make_unique<Prompt>(Prompt{GObjectPtr<WebKitPermissionRequest>::retain(request),
                                      asking->remembered ? &kept : nullptr, origin});
  // From here the signal closure owns the prompt and delete_prompt releases it.
  g_signal_connect_data(dialog, "response", G_CALLBACK(&on_answer), prompt.release(),
                        &delete_prompt, GConnectFlags{});
  // Shown without waiting: the main loop goes on and on_answer picks up the response.
  gtk_widget_show(dialog);
  return TRUE;
}

struct NotificationData {
  std::string application_name;
};

gboolean on_show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                              NotificationData* data) {
  return show_notification(web_view, notification, data->application_name);
}

}  // namespace

// Called for its side effects: it loads the answers and connects the handler that passes them to
// the engine. It has to run before the context starts its first web process, or that process
// begins without them.
void load_kept_permissions(const Config& config, WebKitWebContext* context) {
  (void)kept_answers(config, context);
}

// Connects one web view. The handler keeps a plain pointer to state, which must therefore outlive
// the view.
void attach_permissions(AppState& state, WebKitWebView* web_view) {
  g_signal_connect(web_view, "permission-request", G_CALLBACK(&on_permission_request), &state);
  connect_owned(
      web_view, "show-notification", &on_show_notification,
      std::make_unique<NotificationData>(NotificationData{state.context.config.product_name}));
}

}  // namespace fw::gtk
