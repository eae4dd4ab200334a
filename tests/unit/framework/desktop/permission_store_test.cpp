/*
 * Checks the store of permission answers through its text form. The tests fill a store with
 * remember or parse, then compare what serialize, find and origins give back. Each answer is one
 * line of permission, origin and answer separated by tabs, so a change of layout has to keep parse
 * and serialize in step.
 */
#include "framework/desktop/permission_store.h"

#include <gtest/gtest.h>

namespace fw::desktop {
namespace {

TEST(PermissionStore, KeepsOneAnswerPerOriginAcrossASaveAndLoad) {
  PermissionStore store;
  store.remember(Permission::notifications, "http://localhost:6001", Answer::deny);
  // A second answer for the same permission and origin replaces the first, so allow is what the
  // lookups below expect.
  store.remember(Permission::notifications, "http://localhost:6001", Answer::allow);
  store.remember(Permission::notifications, "https://other.example", Answer::deny);

  const PermissionStore loaded = PermissionStore::parse(store.serialize());
  EXPECT_EQ(loaded, store);
  EXPECT_EQ(loaded.find(Permission::notifications, "http://localhost:6001"), Answer::allow);
  EXPECT_EQ(loaded.find(Permission::notifications, "https://other.example"), Answer::deny);
  // The port is part of the origin: an answer for 6001 says nothing about 6002.
  EXPECT_EQ(loaded.find(Permission::notifications, "http://localhost:6002"), std::nullopt);
  EXPECT_EQ(loaded.origins(Permission::notifications, Answer::allow),
            std::vector<std::string>{"http://localhost:6001"});
}

TEST(PermissionStore, SkipsDamagedLinesAndKeepsTheRest) {
  // The first line ends in CRLF and the last has no line end, yet both are read and come back with
  // a plain newline.
  const PermissionStore store = PermissionStore::parse(
      "notifications\thttp://a.example\tallow\r\n"
      "notifications\thttp://b.example\tmaybe\n"
      "camera\thttp://c.example\tallow\n"
      "notifications\tnull\tallow\n"
      "notifications\thttp://d.example\tallow\textra\n"
      "notifications\thttp://e.example allow\n"
      "garbage\n"
      "\n"
      "notifications\thttp://f.example\tdeny");
  EXPECT_EQ(store.serialize(),
            "notifications\thttp://a.example\tallow\n"
            "notifications\thttp://f.example\tdeny\n");
}

TEST(PermissionStore, NothingIsKeptForAnOpaqueOrMalformedOrigin) {
  PermissionStore store;
  store.remember(Permission::notifications, "null", Answer::allow);
  store.remember(Permission::notifications, "", Answer::allow);
  // Fields and lines are split on tabs and newlines, so an origin holding a newline would break
  // the text form.
  store.remember(Permission::notifications, "http://a.example\nnotifications", Answer::allow);
  EXPECT_EQ(store.serialize(), "");
}

}  // namespace
}  // namespace fw::desktop
