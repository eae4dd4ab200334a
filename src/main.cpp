/*
 * Hands the shell a captureless factory that builds its configured context.
 */
#include "config/app_config.h"
#include "src/run.h"

int main() {
  tavlin::run([] { return tavlin::build_context(tavlin::config_source()); });
}
