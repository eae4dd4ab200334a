"""What the window does with navigations that are decided, not failed, also where the desktop
reports no network (run so by the e2e.offline test, in a network namespace with loopback only):
a link to an attachment downloads once and the application stays; a server-side redirect to
the identity provider opens it in the browser and the application stays; a refused data:
document never runs. None of them is an error page, and none is retried."""

import os
import time
import unittest
import urllib.parse

from harness import DesktopTest, wait_for

ERROR_PAGE = (246, 246, 244)


def has_default_route():
    with open("/proc/net/route") as f:
        return any(line.split()[1] == "00000000" for line in f.readlines()[1:])


class Offline(DesktopTest):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("TAVLIN_E2E_OFFLINE") == "1" and has_default_route():
            raise AssertionError("meant to run where the desktop has no network")
        super().setUpClass()

    def setUp(self):
        self.folder = os.path.join(self.desktop.env["HOME"], "Downloads")
        self.mark = self.server.mark()
        self.shell = self.start_shell()
        self.shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=self.mark)

    def tearDown(self):
        if os.path.isdir(self.folder):
            for name in os.listdir(self.folder):
                os.remove(os.path.join(self.folder, name))

    def assert_app_alive(self):
        mark = self.server.mark()
        self.server.command("report({event: 'alive', href: location.href});")
        report = self.server.wait_report(lambda r: r.get("event") == "alive", after=mark,
                                         what="the application's page")
        self.assertTrue(report["href"].startswith(self.server.url), report["href"])
        self.assertNotEqual(self.shell.pixel(5, 5), ERROR_PAGE)

    def test_a_link_to_an_attachment_downloads_once(self):
        href = "/download?" + urllib.parse.urlencode(
            {"disposition": "attachment; filename=report.csv", "text": "a,b"})
        self.server.command("location.href = %r;" % href)
        wait_for(lambda: os.path.isdir(self.folder) and os.listdir(self.folder) == ["report.csv"],
                 what="the download")
        # Past the first two retries the error page would have made.
        time.sleep(10)
        self.assertEqual(os.listdir(self.folder), ["report.csv"])
        self.assert_app_alive()

    def test_a_redirect_to_the_provider_opens_it_and_the_app_stays(self):
        authorize = self.server.provider + "/authorize?client_id=x&state=s"
        self.server.command("location.href = '/redirect?to=' + encodeURIComponent(%r);"
                            % authorize)
        wait_for(lambda: authorize in self.desktop.browser_urls(), what="the provider in the browser")
        time.sleep(4)
        self.assertEqual(self.desktop.browser_urls().count(authorize), 1)
        self.assert_app_alive()

    def test_a_refused_data_document_never_runs(self):
        beacon = ("<script>navigator.sendBeacon('http://localhost:%d/report', JSON.stringify("
                  "{event: 'data ran', bridge: typeof __BRIDGE__}))</script>" % self.server.port)
        self.server.command("location.href = %r;" % ("data:text/html," + urllib.parse.quote(beacon)))
        time.sleep(8)
        self.assertEqual([r for r in self.server.reports()[self.mark:]
                          if r.get("event") == "data ran"], [])
        self.assert_app_alive()


if __name__ == "__main__":
    unittest.main()
