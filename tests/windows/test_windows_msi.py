"""The MSI package under wine, in a prefix of its own: a silent install (no WebView2 runtime
under wine, which must not stop it), its files, shortcut, uninstall entry and icon, the installed
tavlin.exe starting, uninstalling; upgrades and the refused downgrade; the missing-runtime
dialog of a full-interface install; and the signing hook of the package's build.

Where wine differs from Windows: it sets no shortcut properties (the AppUserModelID is checked
in the package's MsiShortcutProperty table), and it puts a per-machine package's Start-menu
shortcut in the user's Programs folder (the shortcut is looked for where the installer's
ProgramMenuFolder says)."""

import os
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest

from test_windows_shell import WineDesktopTest
from wine_harness import BUILD_DIR, SOURCE_DIR, WINEPREFIX, WineProgram, probe, wait_for

MSI = os.environ.get("TAVLIN_MSI", "")
MSI_LOWER = os.environ.get("TAVLIN_MSI_LOWER", "")
MSI_SETTINGS = os.environ.get("TAVLIN_MSI_SETTINGS", "")
MAKE_MSI = os.path.join(SOURCE_DIR, "packaging", "windows", "make-msi.cmake")
LOADER = os.path.join(BUILD_DIR, "WebView2Loader.dll")
SHELL = os.path.join(BUILD_DIR, "tavlin.exe")
ICON = os.path.join(SOURCE_DIR, "icons", "icon.ico")


def identity():
    with open(os.path.join(SOURCE_DIR, "config", "identity.cmake")) as f:
        return dict(re.findall(r'set\((\w+) "([^"]*)"\)', f.read()))


IDENTITY = identity()
PRODUCT = IDENTITY["TAVLIN_PRODUCT_NAME"]
VERSION = IDENTITY["TAVLIN_VERSION"]

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
DOWNGRADE_MESSAGE = (f"A newer version of {PRODUCT} is already installed. To install this one, "
                     "first uninstall the newer one in Settings, Apps.")
# msiexec's Windows status, as the low byte that wine's exit status keeps.
ERROR_INSTALL_USEREXIT = 1602 & 0xFF
ERROR_INSTALL_FAILURE = 1603 & 0xFF


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def msi_table(package, table):
    """The rows of one table of a package, as lists of column values."""
    out = subprocess.run(["msiinfo", "export", package, table], check=True,
                         capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.replace("\r", "").split("\n")[3:] if line]


def msi_property(package, name):
    return dict(msi_table(package, "Property"))[name]


def packed_guid(code):
    """A product code as Windows Installer's registry keys spell it."""
    parts = code.strip("{}").split("-")
    flip = lambda s: "".join(s[i:i + 2][::-1] for i in range(0, len(s), 2))  # noqa: E731
    return parts[0][::-1] + parts[1][::-1] + parts[2][::-1] + flip(parts[3]) + flip(parts[4])


def read_shortcut(path):
    """The target, working folder and icon of a shell link (MS-SHLLINK)."""
    with open(path, "rb") as f:
        data = f.read()
    flags, = struct.unpack_from("<I", data, 20)
    at = 76
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo: its LocalBasePath
        size, _, info_flags, _, base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x1:
            target = data[at + base:data.index(b"\0", at + base)].decode("latin-1")
        at += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative_path"), (0x10, "working_dir"),
                      (0x20, "arguments"), (0x40, "icon_location")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            # Wine counts a terminating NUL that the format leaves out.
            strings[name] = data[at + 2:at + 2 + 2 * count].decode("utf-16-le").rstrip("\0")
            at += 2 + 2 * count
    return {"target": target, **strings}


@unittest.skipUnless(MSI, "no MSI package in this build")
class MsiTest(WineDesktopTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # No desktop entries for the shortcut on the host.
        cls.env["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"
        cls.tmp = tempfile.mkdtemp(prefix="tavlin-msi-")
        # A package left installed by an earlier run that ended half-way.
        for code in cls.installed_products():
            cls.run_msiexec("/x", code, "/qn")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)
        super().tearDownClass()

    @classmethod
    def start_msiexec(cls, *args):
        """msiexec, logging to a file of its own."""
        log = tempfile.NamedTemporaryFile(dir=cls.tmp, suffix=".log", delete=False).name
        return WineProgram(cls.env, ["msiexec", *args, "/l*v", wine_path(log)]), log

    @classmethod
    def run_msiexec(cls, *args, timeout=180, started=None):
        """msiexec's status, once it has ended, and its log; `started` is a start_msiexec()
        that is ending."""
        program, log = started or cls.start_msiexec(*args)
        try:
            status = program.wait_exit(timeout)
        finally:
            program.close()
        with open(log, "rb") as f:
            return status, f.read().decode("utf-8", "replace")

    @classmethod
    def reg_query(cls, key, *args):
        """{value name: data} of a registry key, or None when there is no such key."""
        program = WineProgram(cls.env, ["reg", "query", key, *args])
        try:
            if program.wait_exit(timeout=60) != 0:
                return None
            text = program.stdout()
        finally:
            program.close()
        values = {}
        for line in text.splitlines():
            m = re.match(r"^ {4}(\S.*?) {4}(REG_\w+) {4}(.*)$", line)
            if m:
                values[m.group(1)] = m.group(3)
        return values

    @classmethod
    def installed_products(cls):
        """The product codes of the installed packages named like this product."""
        program = WineProgram(cls.env, ["reg", "query", UNINSTALL, "/s"])
        try:
            program.wait_exit(timeout=60)
            text = program.stdout()
        finally:
            program.close()
        # One block per key: its name, then its values.
        codes = []
        for block in re.split(r"\r?\n(?=HKEY_)", text):
            code = re.search(r"\\Uninstall\\(\{[0-9A-F-]+\})\r?\n", block)
            if code and re.search(r"^ {4}DisplayName {4}REG_SZ {4}%s\r?$" % re.escape(PRODUCT),
                                  block, re.MULTILINE):
                codes.append(code.group(1))
        return codes

    def installed_versions(self):
        return sorted(self.reg_query(f"{UNINSTALL}\\{code}")["DisplayVersion"]
                      for code in self.installed_products())

    def unix_path(self, windows_path):
        """The file in the test prefix for a C: path."""
        drive, rest = windows_path.split(":", 1)
        self.assertEqual(drive.upper(), "C")
        return os.path.join(WINEPREFIX, "drive_c", *[p for p in rest.split("\\") if p])

    @staticmethod
    def log_properties(log):
        return dict(re.findall(r"^Property\(S\): (\w+) = (.*?)\r?$", log, re.MULTILINE))

    def install(self, package, *args):
        status, log = self.run_msiexec("/i", wine_path(package), "/qn", *args)
        self.assertEqual(status, 0, log[-3000:])
        return self.log_properties(log)

    def uninstall_all(self):
        for code in self.installed_products():
            status, log = self.run_msiexec("/x", code, "/qn")
            self.assertEqual(status, 0, log[-3000:])
        self.assertEqual(self.installed_products(), [])

    def wait_window(self, title):
        return self.x_window("^" + re.escape(title) + "$")

    def dialog_texts(self, title, showing=""):
        """The visible texts of a window's controls, once one of them shows `showing` (the
        installer fills its dialog a control at a time)."""
        def built():
            dialog = probe(self.env, "dialog", title)
            shown = dialog and [c for c in dialog["controls"] if c["visible"] and c["text"]]
            return shown if shown and any(showing in c["text"] for c in shown) else None
        return [c["text"] for c in wait_for(built, timeout=90, what="the window " + title)]


class InstallStartUninstall(MsiTest):
    def test_silent_install_files_shortcut_entry_start_and_uninstall(self):
        self.addCleanup(self.uninstall_all)
        props = self.install(MSI)
        code = msi_property(MSI, "ProductCode")
        install_dir = props["INSTALLDIR"]
        self.assertEqual(install_dir, props["ProgramFiles64Folder"] + PRODUCT + "\\")

        # The program and the loader, nothing else; the loader as Microsoft signed it.
        folder = self.unix_path(install_dir)
        self.assertEqual(sorted(os.listdir(folder)), ["WebView2Loader.dll", "tavlin.exe"])
        with open(LOADER, "rb") as built, open(os.path.join(folder, "WebView2Loader.dll"),
                                               "rb") as installed:
            self.assertEqual(installed.read(), built.read())

        # The Start-menu shortcut, the program's icon for it and for the uninstall entry.
        link = os.path.join(self.unix_path(props["ProgramMenuFolder"]), PRODUCT + ".lnk")
        shortcut = read_shortcut(link)
        self.assertEqual(shortcut["target"], install_dir + "tavlin.exe")
        self.assertEqual(shortcut["working_dir"], install_dir)
        registration = self.reg_query(r"HKLM\Software\Classes\Installer\Products\%s" %
                                      packed_guid(code))
        self.assertEqual(registration["ProductName"], PRODUCT)
        product_icon = registration["ProductIcon"]
        self.assertEqual(shortcut["icon_location"], product_icon)
        with open(ICON, "rb") as source, open(self.unix_path(product_icon), "rb") as installed:
            self.assertEqual(installed.read(), source.read())
        # Its AppUserModelID, which wine does not set on the link.
        shortcuts = {row[0]: row for row in msi_table(MSI, "Shortcut")}
        (key, shortcut_id, name, value), = msi_table(MSI, "MsiShortcutProperty")
        self.assertEqual((shortcuts[shortcut_id][2], shortcuts[shortcut_id][4]),
                         (PRODUCT, "[#tavlin.exe]"))
        self.assertEqual((name, value), ("System.AppUserModel.ID",
                                         IDENTITY["TAVLIN_IDENTIFIER"]))

        entry = self.reg_query(f"{UNINSTALL}\\{code}")
        self.assertEqual({k: entry[k] for k in ("DisplayName", "DisplayVersion", "Publisher",
                                                "NoModify", "UninstallString")},
                         {"DisplayName": PRODUCT, "DisplayVersion": VERSION,
                          "Publisher": IDENTITY["TAVLIN_COMPANY"], "NoModify": "0x1",
                          "UninstallString": "MsiExec.exe /X" + code})

        # The installed program starts: no runtime under wine, so its dialog and status 101.
        program = self.start(program=install_dir + "tavlin.exe")
        texts = self.dialog_texts("Error", showing="WebView2 Runtime")
        self.assertIn("Could not find the WebView2 Runtime.", "\n".join(texts))
        self.press(self.wait_window("Error"), "Escape")
        self.assertEqual(program.wait_exit(), 101)

        # The user's data folder outlives the package; everything of the package goes.
        data = os.path.join(self.unix_path(props["LocalAppDataFolder"]),
                            IDENTITY["TAVLIN_IDENTIFIER"])
        os.makedirs(data, exist_ok=True)
        kept = os.path.join(data, "kept")
        with open(kept, "w") as f:
            f.write("sign-in state")
        self.addCleanup(shutil.rmtree, data, True)
        status, log = self.run_msiexec("/x", code, "/qn")
        self.assertEqual(status, 0, log[-3000:])
        self.assertFalse(os.path.exists(folder))
        self.assertFalse(os.path.exists(link))
        self.assertFalse(os.path.exists(self.unix_path(product_icon)))
        self.assertIsNone(self.reg_query(f"{UNINSTALL}\\{code}"))
        with open(kept) as f:
            self.assertEqual(f.read(), "sign-in state")


@unittest.skipUnless(MSI_LOWER, "no package of a lower version")
class Upgrades(MsiTest):
    def test_lower_and_same_versions_are_replaced_and_a_downgrade_is_refused(self):
        self.addCleanup(self.uninstall_all)
        # The same version built again has another product code.
        rebuilt = os.path.join(self.tmp, "rebuilt", os.path.basename(MSI))
        subprocess.run(["cmake", f"-DSETTINGS={MSI_SETTINGS}", f"-DVERSION={VERSION}",
                        f"-DOUTPUT={rebuilt}", f"-DSTAGE={self.tmp}/stage", "-P", MAKE_MSI],
                       check=True)
        self.assertNotEqual(msi_property(rebuilt, "ProductCode"), msi_property(MSI, "ProductCode"))
        lower = msi_property(MSI_LOWER, "ProductVersion")

        props = self.install(MSI_LOWER)
        self.assertEqual(self.installed_versions(), [lower])
        for package in (MSI, rebuilt):
            with self.subTest(package=package):
                self.install(package)
                self.assertEqual(self.installed_products(), [msi_property(package, "ProductCode")])
                self.assertEqual(self.installed_versions(), [VERSION])
                folder = self.unix_path(props["INSTALLDIR"])
                self.assertEqual(sorted(os.listdir(folder)), ["WebView2Loader.dll", "tavlin.exe"])
                link = os.path.join(self.unix_path(props["ProgramMenuFolder"]), PRODUCT + ".lnk")
                self.assertTrue(os.path.exists(link))

        # Silently: the failure status. With the interface: the message, then the same status.
        status, _ = self.run_msiexec("/i", wine_path(MSI_LOWER), "/qn")
        self.assertEqual(status, ERROR_INSTALL_FAILURE)
        started = self.start_msiexec("/i", wine_path(MSI_LOWER))
        texts = self.dialog_texts("Install Failed", showing=DOWNGRADE_MESSAGE)
        self.assertIn(DOWNGRADE_MESSAGE, texts)
        self.press(self.wait_window("Install Failed"), "Return")
        self.assertEqual(self.run_msiexec(started=started)[0], ERROR_INSTALL_FAILURE)
        self.assertEqual(self.installed_versions(), [VERSION])


class RuntimeDialog(MsiTest):
    """A full-interface install looks for the runtime for the machine (the 32-bit registry view)
    and for the user; without it, one dialog says where to get it, and lets the user go on."""

    def test_dialog_only_without_a_runtime(self):
        machine = r"HKLM\SOFTWARE\WOW6432Node" + "\\" + RUNTIME_CLIENT
        user = r"HKCU\Software" + "\\" + RUNTIME_CLIENT
        cases = [
            # (registry key and its pv, the key the user presses in the dialog or None when
            # there is none, msiexec's status)
            (None, None, "Escape", ERROR_INSTALL_USEREXIT),
            (user, "0.0.0.0", "Escape", ERROR_INSTALL_USEREXIT),
            (None, None, "Return", 0),
            (user, "120.0.2210.91", None, 0),
            (machine, "120.0.2210.91", None, 0),
        ]
        for key, version, answer, expected in cases:
            with self.subTest(key=key, version=version, answer=answer):
                if key:
                    self.assertEqual(self.reg(["add", key, "/v", "pv", "/t", "REG_SZ", "/d",
                                               version, "/f"]), 0)
                try:
                    started = self.start_msiexec("/i", wine_path(MSI))
                    if answer:
                        texts = self.dialog_texts(PRODUCT + " Setup", showing="WebView2 Runtime")
                        self.assertIn(f"{PRODUCT} needs the Microsoft Edge WebView2 Runtime, "
                                      "which is not installed on this computer or for this "
                                      "user.", texts)
                        self.assertIn("https://developer.microsoft.com/en-us/microsoft-edge/"
                                      "webview2/", "\n".join(texts))
                        self.press(self.wait_window(PRODUCT + " Setup"), answer)
                    status, log = self.run_msiexec(started=started)
                    self.assertEqual(status, expected, log[-3000:])
                    self.assertEqual(self.installed_versions(), [VERSION] if expected == 0 else [])
                finally:
                    if key:
                        self.reg(["delete", key, "/f"])
                    self.uninstall_all()

    def reg(self, args):
        program = WineProgram(self.env, ["reg", *args])
        try:
            return program.wait_exit(timeout=60)
        finally:
            program.close()


@unittest.skipUnless(MSI_SETTINGS, "no MSI package in this build")
class SigningHook(unittest.TestCase):
    """The optional signing command signs the program before it is packed, then the package;
    the build's own program stays as it was, and a signer that fails stops the package."""

    def test_signing_runs_on_the_program_then_on_the_package(self):
        tmp = tempfile.mkdtemp(prefix="tavlin-msi-sign-")
        self.addCleanup(shutil.rmtree, tmp)
        signed = os.path.join(tmp, "signed.txt")
        signer = os.path.join(tmp, "sign.sh")
        with open(signer, "w") as f:
            # Appends a mark to the program, records every file it is given.
            f.write(f'#!/bin/sh\n[ "$1" = --fail ] && exit 3\nlast=$(eval echo \\${{$#}})\n'
                    f'echo "$last" >>{signed}\n'
                    f'case "$last" in *.exe) printf SIGNED >>"$last";; esac\n')
        os.chmod(signer, os.stat(signer).st_mode | stat.S_IXUSR)
        with open(SHELL, "rb") as f:
            build_program = f.read()

        for command, works in ((signer, True), (f"{signer};--fail", False)):
            with self.subTest(command=command):
                output = os.path.join(tmp, "out", "tavlin.msi")
                stage = os.path.join(tmp, "stage")
                made = subprocess.run(
                    ["cmake", f"-DSETTINGS={MSI_SETTINGS}", f"-DVERSION={VERSION}",
                     f"-DOUTPUT={output}", f"-DSTAGE={stage}", f"-DSIGN_COMMAND={command}",
                     "-P", MAKE_MSI], capture_output=True, text=True)
                self.assertEqual(made.returncode == 0, works, made.stderr)
                self.assertEqual(os.path.exists(output), works)
                if not works:
                    continue
                with open(signed) as f:
                    self.assertEqual(f.read().split(), [os.path.join(stage, "tavlin.exe"),
                                                        os.path.join(stage, "tavlin.msi")])
                unpacked = os.path.join(tmp, "unpacked")
                subprocess.run(["msiextract", "-C", unpacked, output], check=True,
                               capture_output=True)
                files = {name: os.path.join(root, name)
                         for root, _, names in os.walk(unpacked) for name in names}
                self.assertEqual(sorted(files), ["WebView2Loader.dll", "tavlin.exe"])
                with open(files["tavlin.exe"], "rb") as f:
                    self.assertTrue(f.read().endswith(b"SIGNED"))
                with open(files["WebView2Loader.dll"], "rb") as f, open(LOADER, "rb") as g:
                    self.assertEqual(f.read(), g.read())
        with open(SHELL, "rb") as f:
            self.assertEqual(f.read(), build_program)


if __name__ == "__main__":
    unittest.main()
