/*
 * Builds the context on a worker thread, then builds and runs the application on the calling
 * thread. A failure in either stage stops the process before the next begins.
 */
#include "src/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "framework/app/app.h"
#include "framework/os/thread.h"
#include "src/setup.h"

namespace tavlin {

void run(ContextFactory make_context) {
  auto builder = fw::Builder::with_defaults();
  builder.setup(&setup);

  // The context is built on a thread with a generous, fixed stack, then moved back here.
  constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;
  // Still empty after the thread has run when the factory failed, which a failed thread start does
  // not explain.
  std::optional<fw::Context> context;
  auto started = fw::run_on_thread(kContextThreadStack, "context-build", [&] {
    auto built = make_context();
    if (!built) {
      std::fprintf(stderr, "%s\n", built.error().message.c_str());
      return;
    }
    context = std::move(*built);
  });
  if (!started)
    fw::fatal_stop("unable to create thread with 8MiB stack: " + started.error().message);
  if (!context) fw::fatal_stop("the generated application context failed during creation");

  auto app = builder.build(std::move(*context));
  if (!app) fw::fatal_stop("error while running the application: " + app.error().message);
  // std::exit does not destroy this function's locals.
  std::exit(std::move(*app).run());
}

}  // namespace tavlin
