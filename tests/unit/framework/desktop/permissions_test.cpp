/*
 * Drives Permissions against a fake port that records each question until the test answers it. A
 * request carries its kind and the origins that may be asking; its callback runs at once when the
 * answer is already settled, otherwise only after port_.answer. Answers worth keeping go through
 * KeptPermissions to a file in a temporary folder, which the tests read back or expect to be
 * absent.
 */
#include "framework/desktop/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/os/files.h"
#include "tests/support/fake_port.h"
#include "tests/support/temporary_folder.h"

namespace fw::desktop {
namespace {

using testing::FakePort;

// This is also the origin of the /app address that the fixture passes to Permissions, so a request
// from kHome comes from the application itself.
constexpr const char* kHome = "http://localhost:6001";

class PermissionsTest : public ::testing::Test {
 protected:
  // Gives a value only when the callback ran before requested returned. An empty result therefore
  // means that a question is still open, not that the request was refused.
  std::optional<bool> request(PermissionKind kind, std::optional<std::vector<std::string>> asking) {
    std::optional<bool> allowed;
    permissions_.requested(kind, asking, [&allowed](bool allow) { allowed = allow; });
    return allowed;
  }

  // The order of these members matters: kept_ takes its path from folder_, and permissions_ is
  // built from port_ and kept_. Members are constructed in the order declared and destroyed in
  // reverse.
  fw::testing::TemporaryFolder folder_{"permissions-test"};
  KeptPermissions kept_{(folder_ / "permissions").string()};
  FakePort port_;
  Permissions permissions_{port_, url::parse("http://localhost:6001/app")->origin(), kept_};
};

using Origins = std::vector<std::string>;

// No origin list and an empty one are treated alike: the callback gets false during the call and
// the port sees no question.
TEST_F(PermissionsTest, WhatNobodyMayAskIsRefusedWithoutAPrompt) {
  EXPECT_EQ(request(PermissionKind::clipboard, std::nullopt), false);
  EXPECT_EQ(request(PermissionKind::camera, Origins{}), false);
  EXPECT_TRUE(port_.asked.empty());
}

// Hosts appear without their scheme, and a port is shown when the origin has one, as with
// maps.example:8443. The application comes first when it may be asking; a frame is always
// described as shown by it.
TEST_F(PermissionsTest, TheQuestionNamesEveryDocumentThatMayAsk) {
  const struct {
    Origins asking;
    const char* text;
  } cases[] = {
      {{kHome}, "localhost:6001 wants to use your camera"},
      {{"https://pay.example"}, "pay.example, shown by localhost:6001, wants to use your camera"},
      {{kHome, "https://pay.example"},
       "localhost:6001 or pay.example, shown by it, wants to use your camera"},
      {{kHome, "https://pay.example", "https://maps.example:8443"},
       "localhost:6001, pay.example or maps.example:8443, shown by it, wants to use your camera"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(request(PermissionKind::camera, c.asking).has_value());
    // Answering takes the question off the port's list, so each round finds exactly one. The
    // assertion also guards the access to asked[0].
    ASSERT_EQ(port_.asked.size(), 1u);
    EXPECT_EQ(port_.asked[0].question.text, c.text);
    port_.answer(Reply::refuse);
  }
}

TEST_F(PermissionsTest, TheQuestionNamesTheSiteAndWhatItWants) {
  const struct {
    PermissionKind kind;
    const char* text;
    const char* title;
  } cases[] = {
      {PermissionKind::notifications, "localhost:6001 wants to show notifications",
       "Allow notifications?"},
      {PermissionKind::clipboard,
       "localhost:6001 wants to see text and images copied to the clipboard",
       "Allow clipboard access?"},
      {PermissionKind::geolocation, "localhost:6001 wants to know your location",
       "Allow location access?"},
      {PermissionKind::camera_and_microphone,
       "localhost:6001 wants to use your camera and microphone", "Allow camera and microphone?"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(request(c.kind, Origins{kHome}).has_value());
    ASSERT_EQ(port_.asked.size(), 1u);
    EXPECT_EQ(port_.asked[0].question.text, c.text);
    EXPECT_EQ(port_.asked[0].question.title, c.title);
    EXPECT_EQ(port_.asked[0].question.refuse, "_Block");
    port_.answer(Reply::refuse);
  }
}

TEST_F(PermissionsTest, NotificationAnswersAreKeptAcrossRunsOthersAreAskedEachTime) {
  std::optional<bool> allowed;
  // Calls requested directly because the answer arrives after the call, when the helper would
  // already have returned its copy.
  permissions_.requested(PermissionKind::notifications, Origins{kHome},
                         [&](bool a) { allowed = a; });
  port_.answer(Reply::accept);
  EXPECT_EQ(allowed, true);
  // The kept answer settles this request within the call, without another question.
  EXPECT_EQ(request(PermissionKind::notifications, Origins{kHome}), true);
  EXPECT_EQ(os::read_file((folder_ / "permissions").string()),
            "notifications\thttp://localhost:6001\tallow\n");

  // The next run reads them back.
  KeptPermissions next_run((folder_ / "permissions").string());
  EXPECT_EQ(next_run.store().find(Permission::notifications, kHome), Answer::allow);

  EXPECT_FALSE(request(PermissionKind::clipboard, Origins{kHome}).has_value());
  port_.answer(Reply::accept);
  // The clipboard was allowed just above, yet it is asked again. The one question counted next is
  // this second one, as the first left the list when answered.
  EXPECT_FALSE(request(PermissionKind::clipboard, Origins{kHome}).has_value());
  EXPECT_EQ(port_.asked.size(), 1u);
}

TEST_F(PermissionsTest, WhatAFrameWasAllowedIsNeverKept) {
  std::optional<bool> allowed;
  // With a frame among those who may be asking, the accept holds for this request alone. The
  // application asking by itself afterwards still gets a question.
  permissions_.requested(PermissionKind::notifications, Origins{kHome, "https://pay.example"},
                         [&](bool a) { allowed = a; });
  port_.answer(Reply::accept);
  EXPECT_EQ(allowed, true);
  EXPECT_FALSE(request(PermissionKind::notifications, Origins{kHome}).has_value());
}

TEST_F(PermissionsTest, ADialogClosedWithoutAnAnswerKeepsNothing) {
  std::optional<bool> allowed;
  permissions_.requested(PermissionKind::notifications, Origins{kHome},
                         [&](bool a) { allowed = a; });
  // Closing the dialog refuses this request but is not a deny to remember: the next request asks
  // again and no file is written.
  port_.answer(Reply::dismissed);
  EXPECT_EQ(allowed, false);
  EXPECT_FALSE(request(PermissionKind::notifications, Origins{kHome}).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "permissions"));
}

TEST_F(PermissionsTest, APrivateWindowKeepsNothingOnDisk) {
  KeptPermissions incognito("");
  incognito.remember(Permission::notifications, kHome, Answer::allow);
  EXPECT_EQ(incognito.store().find(Permission::notifications, kHome), Answer::allow);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace fw::desktop
