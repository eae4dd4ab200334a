/*
 * Checks how an action is traced to the application's own document or to an embedded frame, and
 * what each of them may start. Frames send text reports, which are parsed and kept for a short
 * time as followed links and announced requests, while LaunchGate holds the user's last press and
 * the document it belongs to. Decisions about downloads, top-level navigations and permission
 * requests weigh these against the application's origin. The current time is passed in as an
 * argument, so the tests choose any moment without waiting.
 */
#include "framework/desktop/frames.h"

#include <gtest/gtest.h>

namespace fw::desktop {
namespace {

using std::chrono::seconds;
using Origins = std::vector<std::string>;

// The port is part of the origin: localhost:6002 counts as a stranger further down.
const url::Origin kHome = url::parse("http://localhost:6001/")->origin();
// true marks the top document and false a frame. The origin is kept separately, because a frame
// can share the application's origin.
const InputTarget kApp{true, "http://localhost:6001"};
const InputTarget kPay{false, "https://pay.example"};

// The application's own origin and navigations of the top document need no press. Another origin
// needs a live press made in a document of that same origin. When nobody is known to have started
// the download, a press in a foreign frame lets it through, but a press on the application does
// not.
TEST(Frames, ADownloadAFrameStartedNeedsThatFramesOwnUserAction) {
  const Clock::time_point t0{};
  const struct {
    const char* name;
    // First whether the top document itself was navigating, then the origin that started the
    // download, if known.
    DownloadSource source;
    std::optional<InputTarget> pressed;  // whose press is live, if any
    bool kept;
  } cases[] = {
      {"the app's navigation", {true, std::nullopt}, std::nullopt, true},
      {"the app's link or blob", {false, "http://localhost:6001"}, std::nullopt, true},
      {"a frame with no press", {false, "https://pay.example"}, std::nullopt, false},
      {"a frame after the app's press", {false, "https://pay.example"}, kApp, false},
      {"a frame after its own press", {false, "https://pay.example"}, kPay, true},
      {"a frame after another frame's press", {false, "https://ads.example"}, kPay, false},
      {"nobody known, after the app's press", {false, std::nullopt}, kApp, false},
      {"nobody known, after a frame's press", {false, std::nullopt}, kPay, true},
  };
  for (const auto& c : cases) {
    LaunchGate gate;
    if (c.pressed) {
      // A press takes two steps: this one records that it happened, the next one says in which
      // document.
      gate.note_activation(t0);
      gate.attribute_activation(*c.pressed, t0);
    }
    EXPECT_EQ(admits_download(c.source, kHome, gate, t0 + seconds(1)), c.kept) << c.name;
  }
  // A frame's press starts one download, not two.
  LaunchGate gate;
  gate.note_activation(t0);
  gate.attribute_activation(kPay, t0);
  EXPECT_TRUE(admits_download({false, kPay.origin}, kHome, gate, t0));
  // Same time as the call before, so the refusal comes from the press being used up, not from its
  // age.
  EXPECT_FALSE(admits_download({false, kPay.origin}, kHome, gate, t0));
}

// Each hint is used only where the one before it is missing. The first row supplies all three, and
// the blob's own origin wins over the follower and the referer. With no hint at all the initiator
// stays empty, which admits_download treats as a case of its own.
TEST(Frames, ADownloadWasStartedByItsBlobsOriginElseItsLinksFollowerElseItsReferer) {
  const InputTarget top{true, "http://localhost:6001"};
  const std::optional<std::string> referer = "https://ads.example";
  const struct {
    const char* address;
    // The document known to have followed a link to this address, if there is one.
    std::optional<InputTarget> follower;
    std::optional<std::string> referer;
    std::optional<std::string> initiator;
  } cases[] = {
      {"blob:https://pay.example/1", top, referer, "https://pay.example"},
      // An opaque blob names nobody: the others decide.
      {"blob:null/1", kPay, referer, "https://pay.example"},
      {"https://files.example/a.zip", top, referer, "http://localhost:6001"},
      {"https://files.example/a.zip", kPay, referer, "https://pay.example"},
      {"https://files.example/a.zip", std::nullopt, referer, "https://ads.example"},
      {"https://files.example/a.zip", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const DownloadSource source = download_source(c.address, c.follower, c.referer, kHome);
    // Even when the follower is the top document, this is not a top navigation; only its origin is
    // carried over.
    EXPECT_FALSE(source.top_navigation) << c.address;
    EXPECT_EQ(source.initiator, c.initiator) << c.address;
  }
}

// An address that proves nothing is let through without a press, even one that cannot be parsed. A
// blob is different, as its address carries an origin: one that is not the application's needs a
// live press of its own, and a press on the application does not help it.
TEST(Frames, ADownloadKnownOnlyByItsAddressIsRefusedOnlyWhenItsBlobNamesAnotherOrigin) {
  const Clock::time_point t0{};
  const struct {
    const char* address;
    std::optional<InputTarget> pressed;
    bool kept;
  } cases[] = {
      {"blob:http://localhost:6001/3b2c", std::nullopt, true},
      {"blob:https://pay.example/3b2c", std::nullopt, false},
      {"blob:https://pay.example/3b2c", kApp, false},
      {"blob:https://pay.example/3b2c", kPay, true},
      // A sandboxed or data: document's blob has an opaque origin: never the application's.
      {"blob:null/3b2c", std::nullopt, false},
      {"blob:null/3b2c", kApp, false},
      // Nothing says who started these: the application's own links look the same.
      {"http://localhost:6001/report.pdf", std::nullopt, true},
      {"https://pay.example/receipt.pdf", std::nullopt, true},
      {"data:text/plain,hello", std::nullopt, true},
      {"not an address", std::nullopt, true},
  };
  for (const auto& c : cases) {
    LaunchGate gate;
    if (c.pressed) {
      gate.note_activation(t0);
      gate.attribute_activation(*c.pressed, t0);
    }
    EXPECT_EQ(admits_download_by_address(c.address, kHome, gate, t0 + seconds(1)), c.kept)
        << c.address << (c.pressed ? " pressed" : "");
  }
}

// The first argument takes the values of the Sec-Fetch-Site header and the second is the referer's
// origin; either may be missing, and with both missing the navigation passes. When the header
// names another site, it takes the application's own referer or a press in a frame to let the
// navigation through.
TEST(Frames, OnlyAFramesOwnUserActionTakesTheTopElsewhere) {
  // Three states of the user's press: none live, one on the application, one in a foreign frame.
  const std::optional<Activation> none;
  const std::optional<Activation> app{Activation{kApp}};
  const std::optional<Activation> frame{Activation{kPay}};
  // The application's own navigations, the first load and the sign-in hand-off.
  EXPECT_TRUE(admits_top_document("same-origin", std::nullopt, kHome, none));
  EXPECT_TRUE(admits_top_document("none", std::nullopt, kHome, none));
  EXPECT_TRUE(admits_top_document(std::nullopt, "http://localhost:6001", kHome, none));
  EXPECT_TRUE(admits_top_document(std::nullopt, std::nullopt, kHome, none));
  // A frame of another site (or the same site) navigating the top, e.g. to the app's own
  // address with a code of its choosing.
  EXPECT_FALSE(admits_top_document("cross-site", std::nullopt, kHome, none));
  // A press on the application does not speak for a frame, so same-site is refused in spite of it.
  EXPECT_FALSE(admits_top_document("same-site", std::nullopt, kHome, app));
  // Without the header the referer decides, and a foreign one is refused.
  EXPECT_FALSE(admits_top_document(std::nullopt, "https://pay.example", kHome, app));
  // A blank popup of the app's own navigates "cross-site", with the app's Referer.
  EXPECT_TRUE(admits_top_document("cross-site", "http://localhost:6001", kHome, none));
  // A frame that leaves its Referer out is still another site.
  EXPECT_FALSE(admits_top_document("cross-site", std::nullopt, kHome, app));
  // A link the user followed inside the frame.
  EXPECT_TRUE(admits_top_document("cross-site", std::nullopt, kHome, frame));
}

// Semicolons separate the entries, and only the first word of each is kept, so the sources listed
// behind a feature are dropped. Blank entries are skipped, and a tab ends a word just as a space
// does.
TEST(Frames, AllowAttributesNameTheirFeatures) {
  EXPECT_EQ(allowed_features("camera; geolocation 'src' https://x.example;  microphone"),
            (Origins{"camera", "geolocation", "microphone"}));
  EXPECT_EQ(allowed_features(" ; clipboard-read\t*"), Origins{"clipboard-read"});
  EXPECT_EQ(allowed_features(""), Origins{});
}

// The clipboard has the strictest rule: it takes an announcement by the application, or a press in
// a frame that was given the feature. For location, camera and microphone the application is
// assumed until a frame has been given all that is asked for; from then on such frames are named,
// and when two qualify both are.
TEST(Frames, WhoMayBeAskingForAPermission) {
  const std::string app = "http://localhost:6001";
  // A delegation pairs a frame's origin with the text of its allow attribute.
  const std::vector<Delegation> maps{{"https://maps.example", "geolocation"}};
  const std::vector<Delegation> clip{{"https://pay.example", "clipboard-read"}};
  const std::optional<Activation> none;
  const std::optional<Activation> on_app{Activation{kApp}};
  const std::optional<Activation> on_pay{Activation{kPay}};
  const std::optional<Activation> on_maps{Activation{InputTarget{false, "https://maps.example"}}};
  // A press that no document has claimed. It differs from none, where there is no live press at
  // all.
  const std::optional<Activation> unclaimed{Activation{std::nullopt}};
  const struct {
    const char* name;
    // camera_and_microphone needs both features delegated: in the last row the frame has only the
    // camera, so it is no candidate and the application is named.
    PermissionKind kind;
    // In both rows where this is set the application is the one asking, even when the press was in
    // a delegated frame.
    bool app_announced;
    std::optional<Activation> activation;
    std::vector<Delegation> delegations;
    // nullopt where it cannot be told who is asking.
    std::optional<Origins> asking;
  } cases[] = {
      {"notifications", PermissionKind::notifications, false, none, {}, Origins{app}},
      {"clipboard, the app said so", PermissionKind::clipboard, true, on_app, {}, Origins{app}},
      // The engine lets any frame read on a gesture the app passed it.
      {"clipboard, unannounced on the app's press", PermissionKind::clipboard, false, on_app, clip,
       std::nullopt},
      {"clipboard on a frame's press", PermissionKind::clipboard, false, on_pay, {}, std::nullopt},
      {"clipboard on a delegated frame's press", PermissionKind::clipboard, false, on_pay, clip,
       Origins{"https://pay.example"}},
      {"clipboard with no press", PermissionKind::clipboard, false, none, clip, std::nullopt},
      {"clipboard on an unclaimed press", PermissionKind::clipboard, false, unclaimed, clip,
       std::nullopt},
      {"location, nothing delegated", PermissionKind::geolocation, false, none, {}, Origins{app}},
      {"location, delegated, the frame asks", PermissionKind::geolocation, false, on_maps, maps,
       Origins{"https://maps.example"}},
      // A press on the app says nothing of who asks.
      {"location, delegated, the frame asks after the app's press", PermissionKind::geolocation,
       false, on_app, maps, Origins{"https://maps.example"}},
      {"location, delegated, the app said so after the frame's press", PermissionKind::geolocation,
       true, on_maps, maps, Origins{app}},
      {"location, delegated twice",
       PermissionKind::geolocation,
       false,
       none,
       {{"https://maps.example", "geolocation"}, {"https://ads.example", "geolocation *"}},
       (Origins{"https://maps.example", "https://ads.example"})},
      {"camera, only location delegated", PermissionKind::camera, false, on_maps, maps,
       Origins{app}},
      {"camera and microphone, half delegated",
       PermissionKind::camera_and_microphone,
       false,
       none,
       {{"https://meet.example", "camera"}},
       Origins{app}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asking_documents(c.kind, kHome, c.app_announced, c.activation, c.delegations),
              c.asking)
        << c.name;
  }
}

// Scheme, host and port must all match the application's, while path, query and fragment are
// ignored. There is no guessing from presses or delegations here: any other requester gives
// nullopt.
TEST(Frames, WhereTheEngineNamesTheAskingDocumentOnlyTheApplicationsOwnAsk) {
  const std::optional<std::vector<std::string>> app =
      std::vector<std::string>{"http://localhost:6001"};
  const struct {
    const char* requester;
    std::optional<std::vector<std::string>> asking;
  } cases[] = {
      {"http://localhost:6001/chat?x#y", app},
      {"http://localhost:6002/", std::nullopt},
      {"https://localhost:6001/", std::nullopt},
      {"https://pay.example/", std::nullopt},
      // A blank or sandboxed document says nothing of an origin; neither does no address.
      {"about:blank", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asking_named_document(kHome, c.requester), c.asking) << c.requester;
  }
  // A default-constructed origin matches no requester here, so without a known home nobody is
  // named.
  EXPECT_EQ(asking_named_document(url::Origin{}, "http://localhost:6001/"), std::nullopt);
}

TEST(Frames, OnlyTheApplicationsOwnAnnouncementsCountEachForOneRequest) {
  const Clock::time_point t0{};
  // Shares the application's origin without being the top document.
  const InputTarget own_frame{false, "http://localhost:6001"};
  AnnouncedRequests announced;
  announced.note({FrameReport::Kind::asks, kPay, "geolocation"}, t0);
  // The only announcement so far came from another origin, so it does not count for the
  // application.
  EXPECT_FALSE(announced.take(PermissionKind::geolocation, kHome, t0));
  announced.note({FrameReport::Kind::asks, kApp, "geolocation"}, t0);
  announced.note({FrameReport::Kind::asks, own_frame, "media"}, t0);
  // The pending announcements are for other features, and asking in vain does not use them up: the
  // geolocation one is still there for the next call.
  EXPECT_FALSE(announced.take(PermissionKind::clipboard, kHome, t0));
  EXPECT_TRUE(announced.take(PermissionKind::geolocation, kHome, t0 + seconds(1)));
  // Same moment as the call before, so it fails because the announcement was spent, not because it
  // grew old.
  EXPECT_FALSE(announced.take(PermissionKind::geolocation, kHome, t0 + seconds(1)));
  // The limit is exclusive: exactly kKept after it was noted, an announcement no longer counts.
  EXPECT_FALSE(announced.take(PermissionKind::camera, kHome, t0 + AnnouncedRequests::kKept));
  announced.note({FrameReport::Kind::asks, kApp, "media"}, t0);
  // The word media in a report answers for camera_and_microphone.
  EXPECT_TRUE(announced.take(PermissionKind::camera_and_microphone, kHome, t0));
  EXPECT_FALSE(announced.take(PermissionKind::notifications, kHome, t0));
}

}  // namespace
}  // namespace fw::desktop

namespace fw::desktop {
namespace {

// A report has four parts divided by line feeds: the kind, 1 for the top document or 0 for a
// frame, the origin, and the rest. The rest is not split further, so an address such as
// data:text/plain,a\nb keeps its own line feed.
TEST(Frames, ReportsAsTheFramesSendThem) {
  const auto input = parse_frame_report("input\n1\nhttp://localhost:6001\n");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->kind, FrameReport::Kind::input);
  EXPECT_EQ(input->from, (InputTarget{true, "http://localhost:6001"}));
  const auto link = parse_frame_report("link\n0\nnull\ndata:text/plain,a\nb");
  ASSERT_TRUE(link);
  // An opaque origin is written as null, and the report keeps that word as it came.
  EXPECT_EQ(link->from, (InputTarget{false, "null"}));
  EXPECT_EQ(link->href, "data:text/plain,a\nb");
  const auto frames = parse_frame_report(
      "frames\n1\nhttp://localhost:6001\nhttps://maps.example\tgeolocation\n\tbad\nno tab");
  ASSERT_TRUE(frames);
  // Each line should be an origin, a tab and the allow text. The line with nothing before its tab
  // and the one without a tab are dropped, which leaves one of three.
  const auto delegations = parse_delegations(frames->href);
  ASSERT_EQ(delegations.size(), 1u);
  EXPECT_EQ(delegations[0].origin, "https://maps.example");
  EXPECT_EQ(delegations[0].allow, "geolocation");
  const auto asks = parse_frame_report("asks\n0\nhttp://localhost:6001\ngeolocation");
  ASSERT_TRUE(asks);
  EXPECT_EQ(asks->kind, FrameReport::Kind::asks);
  // For this kind href holds the name of the feature, not an address.
  EXPECT_EQ(asks->href, "geolocation");
  // A message moves nothing, and is no report.
  for (const char* bad : {"", "input", "input\n1\n", "press\n1\nx\n", "input\n2\nx\n",
                          "message\n0\nhttps://pay.example\n"}) {
    // The rows cover too few parts, unknown kinds and a flag other than 0 or 1.
    EXPECT_FALSE(parse_frame_report(bad)) << bad;
  }
}

// Two documents followed the same address at the same moment, so it is the order of the notes that
// decides between them.
TEST(Frames, TheLastDocumentToFollowALinkLately) {
  RecentLinks links;
  const Clock::time_point t0{};
  links.note({FrameReport::Kind::link, {true, "http://localhost:6001"}, "data:,a"}, t0);
  links.note({FrameReport::Kind::link, {false, "https://pay.example"}, "data:,a"}, t0);
  EXPECT_EQ(links.follower("data:,a", t0), (InputTarget{false, "https://pay.example"}));
  EXPECT_FALSE(links.follower("data:,b", t0));
  // At exactly kKept the link is already forgotten.
  EXPECT_FALSE(links.follower("data:,a", t0 + RecentLinks::kKept));
}

TEST(Frames, OnlyTheNewestFewAreKept) {
  // Room for two entries, each kept for 30 seconds. The third note pushes out "a" although it has
  // not expired; "c" is still found after 29 seconds and gone at 30.
  Recent<int> recent(std::chrono::seconds(30), 2);
  const Clock::time_point t0{};
  recent.note("a", 1, t0);
  recent.note("b", 2, t0);
  recent.note("c", 3, t0);
  EXPECT_FALSE(recent.newest("a", t0));
  EXPECT_EQ(recent.newest("c", t0 + std::chrono::seconds(29)), 3);
  EXPECT_FALSE(recent.newest("c", t0 + std::chrono::seconds(30)));
}

// A missing referer is put down to the application, so only a referer that names another origin
// makes the launch a frame's.
TEST(Frames, ARefusedNavigationsLaunchIsAFramesWhenItsRefererIsAnotherOrigin) {
  const url::Origin home = url::parse("http://localhost:6001/")->origin();
  // An opaque origin equals no origin that can be written out, so with this home even the
  // application's usual referer counts as a frame.
  const url::Origin opaque = url::parse("data:,x")->origin();
  using Kind = Initiator::Kind;
  const struct {
    std::optional<std::string> referer;
    const url::Origin* home;
    Kind kind;
  } cases[] = {
      {std::nullopt, &home, Kind::application},
      {"http://localhost:6001", &home, Kind::application},
      {"https://pay.example", &home, Kind::frame},
      {"http://localhost:6001", &opaque, Kind::frame},
  };
  for (const auto& c : cases) {
    const Initiator who = navigation_initiator(c.referer, *c.home);
    EXPECT_EQ(who.kind, c.kind) << c.referer.value_or("(none)");
    // Only a frame's origin is recorded; for the application it stays empty. The rows that expect
    // a frame all have a referer, so it can be dereferenced here.
    EXPECT_EQ(who.origin, c.kind == Kind::frame ? *c.referer : "");
  }
}

}  // namespace
}  // namespace fw::desktop
