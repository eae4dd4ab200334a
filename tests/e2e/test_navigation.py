"""The navigation policy in a real web view: the window stays on the hosted origin and other
web addresses go to the default browser (a recording stand-in chosen through XDG)."""

import os
import time
import unittest

from harness import DesktopTest, wait_for


class Navigation(DesktopTest):
    def setUp(self):
        self.desktop.install_browser(follow=False)
        if os.path.exists(self.desktop.browser_log):
            os.remove(self.desktop.browser_log)
        self.mark = self.server.mark()
        self.shell = self.start_shell()
        self.shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=self.mark)
        # A marker that survives only while the first document stays.
        self.server.command("window.marker = 'first document'; report({event: 'marked'});")
        self.server.wait_report(lambda r: r.get("event") == "marked", after=self.mark)

    def assert_still_on_first_document(self):
        before = self.server.mark()
        self.server.command("report({event: 'still', marker: window.marker || null});")
        report = self.server.wait_report(lambda r: r.get("event") == "still", after=before)
        self.assertEqual(report["marker"], "first document")
        self.assertEqual(report["href"], self.server.url)

    def wait_browser(self, count=1):
        return wait_for(lambda: self.desktop.browser_urls()
                        if len(self.desktop.browser_urls()) >= count else None,
                        what="the default browser to be asked")

    def assert_nothing_more_opened(self, expected):
        time.sleep(1.0)  # let anything that would have been opened arrive
        self.assertEqual(self.desktop.browser_urls(), expected)

    def test_link_to_another_origin_opens_in_the_browser_once(self):
        self.server.command("document.getElementById('external').click();")
        self.assertEqual(self.wait_browser(), ["https://example.invalid/outside?x=1"])
        self.assert_nothing_more_opened(["https://example.invalid/outside?x=1"])
        self.assert_still_on_first_document()

    def test_location_change_to_another_origin_opens_in_the_browser(self):
        target = "http://127.0.0.1:%d/elsewhere?q=a%%20b#frag" % self.server.port
        self.server.command("location.href = %r;" % target)
        self.assertEqual(self.wait_browser(), [target])
        self.assert_still_on_first_document()

    def test_a_redirect_to_a_port_the_engine_refuses_leaves_the_page(self):
        for _ in range(2):
            self.server.command("location.href = '/redirect?to=http://127.0.0.1:1/';")
            time.sleep(1.5)
            self.assert_still_on_first_document()

    def click_element(self, element_id):
        """Clicks the element as a person would: a real press of the pointer on it."""
        before = self.server.mark()
        self.server.command(
            "const r = document.getElementById(%r).getBoundingClientRect();"
            "report({event: 'rect', x: r.x + r.width / 2, y: r.y + r.height / 2});" % element_id)
        rect = self.server.wait_report(lambda r: r.get("event") == "rect", after=before)
        geometry = self.shell.geometry()
        self.desktop.run(["xdotool", "mousemove", "--sync", str(geometry["x"] + int(rect["x"])),
                          str(geometry["y"] + int(rect["y"])), "click", "1"])

    def test_a_new_window_for_another_site_opens_in_the_browser(self):
        self.server.command("""
            const a = document.createElement('a');
            a.id = 'blank'; a.href = 'https://example.invalid/blank'; a.target = '_blank';
            a.textContent = 'new window';
            a.style = 'position:fixed;left:10px;top:100px;width:300px;height:40px;display:block';
            document.body.append(a);
            report({event: 'ready'});
        """)
        self.server.wait_report(lambda r: r.get("event") == "ready", after=self.mark)
        self.click_element("blank")
        self.assertEqual(self.wait_browser(1), ["https://example.invalid/blank"])
        self.assertEqual(self.shell.windows(), [self.shell.window])
        self.assert_still_on_first_document()

    def test_non_web_addresses_open_nothing(self):
        self.server.command(
            "document.getElementById('mail').click();"
            "setTimeout(() => { location.href = 'data:text/html,hi'; }, 100);"
            "setTimeout(() => { location.href = 'about:blank?x'; }, 200);")
        self.assert_nothing_more_opened([])
        self.assert_still_on_first_document()

    def test_blank_and_srcdoc_frames_load(self):
        before = self.server.mark()
        self.server.command("""
            const load = (frame) => new Promise((resolve) => {
              frame.onload = () => resolve(frame.contentDocument.body.textContent);
              document.body.append(frame);
            });
            const blank = document.createElement('iframe');
            blank.src = 'about:blank';
            const srcdoc = document.createElement('iframe');
            srcdoc.srcdoc = '<p>from srcdoc</p>';
            const texts = await Promise.all([load(blank), load(srcdoc)]);
            report({event: 'frames', texts});
        """)
        report = self.server.wait_report(lambda r: r.get("event") == "frames", after=before)
        self.assertEqual(report["texts"], ["", "from srcdoc"])
        self.assertEqual(self.desktop.browser_urls(), [])

    def test_same_origin_link_loads_in_the_window(self):
        before = self.server.mark()
        self.server.command("document.getElementById('same').click();")
        report = self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(report["href"], self.server.url + "second.html?via=link")
        self.assertEqual(self.desktop.browser_urls(), [])

    def test_redirects_are_judged_by_where_they_lead(self):
        # Within the origin: loads.
        before = self.server.mark()
        self.server.command("location.href = '/redirect?to=%2Fsecond.html%3Fvia%3Dredirect';")
        report = self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(report["href"], self.server.url + "second.html?via=redirect")
        # To another origin, the way sign-in endpoints hand over: the browser gets the target
        # and the window stays on its page.
        self.server.command("location.href = '/redirect?to=https%3A%2F%2Fid.example.invalid%2Fauthorize%3Fclient%3D1';")
        self.assertEqual(self.wait_browser(), ["https://id.example.invalid/authorize?client=1"])
        # A plain-http target, whose redirect request carries no Sec-Fetch-Dest, is found too.
        self.server.command("location.href = '/redirect?to=http%3A%2F%2Fplain.example.invalid%2Fauthorize%3Fclient%3D2';")
        self.assertEqual(self.wait_browser(2)[1], "http://plain.example.invalid/authorize?client=2")
        before = self.server.mark()
        self.server.command("report({event: 'where'});")
        report = self.server.wait_report(lambda r: r.get("event") == "where", after=before)
        self.assertEqual(report["href"], self.server.url + "second.html?via=redirect")

    def test_without_a_default_browser_nothing_happens_and_the_shell_runs_on(self):
        self.desktop.remove_browser()
        self.addCleanup(self.desktop.install_browser, False)
        self.server.command("document.getElementById('external').click();")
        time.sleep(1.0)
        self.assertEqual(self.desktop.browser_urls(), [])
        self.assertIsNone(self.shell.process.poll())
        self.assert_still_on_first_document()


if __name__ == "__main__":
    unittest.main()
