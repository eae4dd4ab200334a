// The floor of the benchmarks: one 1440x900 GTK 3 window holding a bare WebKitGTK web view
// on the page given, and nothing else. Whatever another program costs beyond this is its own.
//
//   bench-floor URL [OPTION...]
//
// Each line read on standard input is an address the same web view navigates to, so the
// benchmark can time a plain navigation against the shell's sign-in hand-off.
//
// The options change one engine setting each, for experiments on what a setting is worth;
// the benchmark itself runs the floor without any.
//   --ephemeral            a web context that keeps no data on disk
//   --cache-model=MODEL    viewer | browser | document (WebKitWebContext cache model)
//   --accel=POLICY         never | always | on-demand (hardware acceleration policy)
//   --like-shell           a web context with its own data directories and a SQLite cookie
//                          store, as the shell's framework makes it
//   --scripts=N            N document-start user scripts of ~1 KiB in the top frame
//   --size=WxH             another window size
//   --show-first           show the window before asking the web view to load
//   --set=PROPERTY=VALUE   a WebKitSettings property (boolean, integer or string), e.g.
//                          --set=enable-2d-canvas-acceleration=false
//   --feature=ID[=off]     switch one of the engine's runtime features on (or off), by its
//                          identifier, e.g. --feature=UseDamagingInformationForCompositing

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition;
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(data);
  gchar* line = NULL;
  const GIOStatus status = g_io_channel_read_line(channel, &line, NULL, NULL, NULL);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(line);
    return G_SOURCE_REMOVE;
  }
  if (line != NULL) {
    g_strstrip(line);
    if (line[0] != '\0') webkit_web_view_load_uri(web_view, line);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static gboolean set_feature(WebKitSettings* settings, const char* option) {
  gchar** pair = g_strsplit(option, "=", 2);
  const gboolean enabled = pair[1] == NULL || strcmp(pair[1], "off") != 0;
  WebKitFeatureList* all = webkit_settings_get_all_features();
  gboolean found = FALSE;
  for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (strcmp(webkit_feature_get_identifier(feature), pair[0]) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
      found = TRUE;
    }
  }
  webkit_feature_list_unref(all);
  g_strfreev(pair);
  return found;
}

static WebKitWebContext* like_shell_context(void) {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bench-floor", NULL);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bench-floor", NULL);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  gchar* cookies = g_build_filename(data_dir, "cookies.sqlite", NULL);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, NULL));
  g_object_unref(manager);
  g_free(cookies);
  g_free(cache_dir);
  g_free(data_dir);
  return context;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: bench-floor URL [OPTION...]\n");
    return 2;
  }
  gboolean ephemeral = FALSE;
  gboolean like_shell = FALSE;
  gboolean show_first = FALSE;
  const char* cache_model = NULL;
  const char* accel = NULL;
  int scripts = 0;
  GPtrArray* sets = g_ptr_array_new();
  GPtrArray* features = g_ptr_array_new();
  int width = 1440;
  int height = 900;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--ephemeral") == 0) {
      ephemeral = TRUE;
    } else if (strcmp(arg, "--show-first") == 0) {
      show_first = TRUE;
    } else if (strcmp(arg, "--like-shell") == 0) {
      like_shell = TRUE;
    } else if (g_str_has_prefix(arg, "--cache-model=")) {
      cache_model = arg + strlen("--cache-model=");
    } else if (g_str_has_prefix(arg, "--accel=")) {
      accel = arg + strlen("--accel=");
    } else if (g_str_has_prefix(arg, "--size=")) {
      if (sscanf(arg + strlen("--size="), "%dx%d", &width, &height) != 2) {
        fprintf(stderr, "bad size %s\n", arg);
        return 2;
      }
    } else if (g_str_has_prefix(arg, "--set=")) {
      g_ptr_array_add(sets, (gpointer)(arg + strlen("--set=")));
    } else if (g_str_has_prefix(arg, "--feature=")) {
      g_ptr_array_add(features, (gpointer)(arg + strlen("--feature=")));
    } else if (g_str_has_prefix(arg, "--scripts=")) {
      scripts = atoi(arg + strlen("--scripts="));
    } else {
      fprintf(stderr, "unknown option %s\n", arg);
      return 2;
    }
  }

  WebKitWebContext* context = NULL;
  if (ephemeral) {
    context = webkit_web_context_new_ephemeral();
  } else if (like_shell) {
    context = like_shell_context();
  } else {
    context = g_object_ref(webkit_web_context_get_default());
  }
  if (cache_model != NULL) {
    WebKitCacheModel model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    if (strcmp(cache_model, "viewer") == 0) model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
    if (strcmp(cache_model, "document") == 0) model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
    webkit_web_context_set_cache_model(context, model);
  }

  WebKitSettings* settings = webkit_settings_new();
  if (accel != NULL) {
    WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    if (strcmp(accel, "never") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (strcmp(accel, "on-demand") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    G_GNUC_END_IGNORE_DEPRECATIONS
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
  }
  for (guint i = 0; i < sets->len; ++i) {
    gchar** pair = g_strsplit(g_ptr_array_index(sets, i), "=", 2);
    GParamSpec* spec = pair[1] == NULL ? NULL
        : g_object_class_find_property(G_OBJECT_GET_CLASS(settings), pair[0]);
    if (spec == NULL) {
      fprintf(stderr, "bad setting %s\n", (const char*)g_ptr_array_index(sets, i));
      return 2;
    }
    if (spec->value_type == G_TYPE_BOOLEAN) {
      g_object_set(settings, pair[0], strcmp(pair[1], "true") == 0, NULL);
    } else if (spec->value_type == G_TYPE_UINT || spec->value_type == G_TYPE_INT) {
      g_object_set(settings, pair[0], atoi(pair[1]), NULL);
    } else {
      g_object_set(settings, pair[0], pair[1], NULL);
    }
    g_strfreev(pair);
  }
  g_ptr_array_free(sets, TRUE);
  for (guint i = 0; i < features->len; ++i) {
    if (!set_feature(settings, g_ptr_array_index(features, i))) {
      fprintf(stderr, "unknown feature %s\n", (const char*)g_ptr_array_index(features, i));
      return 2;
    }
  }
  g_ptr_array_free(features, TRUE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (int i = 0; i < scripts; ++i) {
    GString* source = g_string_new("(() => { const unused = [");
    while (source->len < 1024)
      g_string_append(source, "'0123456789abcdef',");
    g_string_append(source, "]; })();");
    WebKitUserScript* script =
        webkit_user_script_new(source->str, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_string_free(source, TRUE);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* web_view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                              "user-content-manager", content, NULL));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(context);
  gtk_container_add(GTK_CONTAINER(window), web_view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (show_first) gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), argv[1]);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, &on_input, web_view);
  g_io_channel_unref(input);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
