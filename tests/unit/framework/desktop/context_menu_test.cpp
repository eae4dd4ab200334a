#include "framework/desktop/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::desktop {
namespace {

// A menu written as text: '-' a separator, any other letter an item.
std::vector<bool> menu(const std::string& items) {
  std::vector<bool> separators;
  for (const char c : items)
    separators.push_back(c == '-');
  return separators;
}

TEST(ContextMenu, SeparatorsLeftAtAnEndOrInARowGo) {
  const struct {
    const char* items;
    std::vector<std::size_t> extra;
  } cases[] = {
      {"", {}},           {"a-b", {}},   {"-a", {0}},
      {"a-", {1}},        {"a--b", {2}}, {"--a---b--", {0, 1, 4, 5, 7, 8}},
      {"---", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extra_separators(menu(c.items)), c.extra) << c.items;
  }
}

}  // namespace
}  // namespace fw::desktop
