#!/usr/bin/env python3
"""Bookmark files against the real peers, Firefox ESR and Chromium.

  1. our Netscape export -> Firefox imports it -> Firefox's export holds our tree
  2. Firefox's export of an imported fixture -> our importer holds Firefox's tree
  3. our Netscape export -> Chromium's first-run import -> its Bookmarks JSON
  4. Chromium's Bookmarks JSON (made through chrome.bookmarks) -> our Chrome reader
  5. our Netscape export -> our importer holds our tree (no browser)

Trees are compared (titles, addresses, dates, folders, order), never the
browsers' bytes: their output moves with their versions. Prints PASS or FAIL
per case; the exit status is 1 when any case failed.

usage: peer_test.py --tool PATH [--keep] [--case N ...]
"""

import argparse
import copy
import hashlib
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from marionette import Marionette  # noqa: E402

FIREFOX = "firefox-esr"
CHROMIUM = "/usr/lib/chromium/chromium"
CHROME_EPOCH_DELTA = 11644473600


class CaseFailure(Exception):
    pass


def log(message):
    print("  " + message, flush=True)


# ---------------------------------------------------------------- trees

def bookmark(title, url, date=0):
    return {"title": title, "date": date, "url": url}


def folder(title, children, date=0):
    return {"title": title, "date": date, "children": children}


def is_folder(node):
    return "children" in node


def describe(node, depth=0):
    pad = "  " * depth
    if is_folder(node):
        lines = ["%s[%s] date=%s" % (pad, node["title"], node.get("date"))]
        for child in node["children"]:
            lines.extend(describe(child, depth + 1))
        return lines
    return ["%s%s <%s> date=%s" % (pad, node["title"], node["url"], node.get("date"))]


def compare_trees(expected, actual, path="", check_dates=True):
    """The differences between two trees, as readable lines."""
    problems = []
    where = path or "/"
    if is_folder(expected) != is_folder(actual):
        return ["%s: a %s where a %s was expected" % (
            where, "folder" if is_folder(actual) else "bookmark", "folder" if is_folder(expected) else "bookmark")]
    if expected["title"] != actual["title"]:
        problems.append("%s: title %r, expected %r" % (where, actual["title"], expected["title"]))
    # The root is a container of the reader's, not an item: its date is not
    # compared.
    if check_dates and path and expected.get("date") != actual.get("date"):
        problems.append("%s: date %r, expected %r" % (where, actual.get("date"), expected.get("date")))
    if not is_folder(expected):
        if expected["url"] != actual["url"]:
            problems.append("%s: address %r, expected %r" % (where, actual["url"], expected["url"]))
        return problems
    e_children, a_children = expected["children"], actual["children"]
    if len(e_children) != len(a_children):
        problems.append("%s: %d children, expected %d: %r vs %r" % (
            where, len(a_children), len(e_children),
            [c["title"] for c in a_children], [c["title"] for c in e_children]))
    for i, (e, a) in enumerate(zip(e_children, a_children)):
        problems.extend(compare_trees(e, a, "%s/%d:%s" % (path, i, e["title"]), check_dates))
    return problems


def expect_same(expected, actual, what, check_dates=True):
    problems = compare_trees(expected, actual, check_dates=check_dates)
    if problems:
        log("expected tree:")
        for line in describe(expected):
            log("  " + line)
        log("%s:" % what)
        for line in describe(actual):
            log("  " + line)
        raise CaseFailure("; ".join(problems[:8]))


def without_empty_folders(node):
    """The tree with every folder that holds no bookmark (at any depth) taken out."""
    out = copy.deepcopy(node)

    def prune(n):
        kept = []
        for child in n["children"]:
            if is_folder(child):
                prune(child)
                if not child["children"]:
                    continue
            kept.append(child)
        n["children"] = kept

    prune(out)
    return out


# WHATWG URL serialisation of the characters our test addresses use that a
# browser does not keep as they stand (the hosts are ASCII already).
_PATH_ESCAPES = {'"': "%22", "<": "%3C", ">": "%3E", " ": "%20", "`": "%60", "{": "%7B", "}": "%7D"}
_QUERY_ESCAPES = {'"': "%22", "<": "%3C", ">": "%3E", " ": "%20", "'": "%27"}


def browser_form(url):
    parts = urllib.parse.urlsplit(url)
    path = "".join(_PATH_ESCAPES.get(c, c) for c in parts.path) or "/"
    query = "".join(_QUERY_ESCAPES.get(c, c) for c in parts.query)
    out = "%s://%s%s" % (parts.scheme, parts.netloc.lower(), path)
    if parts.query or url.endswith("?"):
        out += "?" + query
    if parts.fragment:
        out += "#" + parts.fragment.replace('"', "%22").replace("<", "%3C").replace(">", "%3E").replace(" ", "%20")
    return out


def with_browser_urls(node):
    out = copy.deepcopy(node)
    stack = [out]
    while stack:
        n = stack.pop()
        if is_folder(n):
            stack.extend(n["children"])
        else:
            n["url"] = browser_form(n["url"])
    return out


# ---------------------------------------------------------------- Netscape files, read independently of our reader

class NetscapeParser(html.parser.HTMLParser):
    """A reference reader of Netscape bookmark files built on Python's HTML
    parser: folders, bookmarks and separators with their attributes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = {"title": "", "date": 0, "children": [], "attrs": {}}
        self._stack = []
        self._pending = None      # the folder whose <DL> comes next
        self._text_target = None  # the node whose title is being read
        self.saw_root_list = False

    def handle_starttag(self, tag, attrs):
        attrs = {k.upper(): (v if v is not None else "") for k, v in attrs}
        if tag == "dl":
            if not self._stack:
                self._stack.append(self.root)
                self.saw_root_list = True
            else:
                self._stack.append(self._pending if self._pending is not None else self._stack[-1])
            self._pending = None
        elif tag == "h3" and self._stack:
            node = {"title": "", "date": int(attrs.get("ADD_DATE", "0") or 0), "children": [], "attrs": attrs}
            self._stack[-1]["children"].append(node)
            self._pending = node
            self._text_target = node
        elif tag == "a" and self._stack:
            node = {"title": "", "date": int(attrs.get("ADD_DATE", "0") or 0), "url": attrs.get("HREF", ""),
                    "attrs": attrs}
            self._stack[-1]["children"].append(node)
            self._text_target = node
        elif tag == "hr" and self._stack:
            self._stack[-1]["children"].append({"separator": True, "title": "", "attrs": {}})

    def handle_endtag(self, tag):
        if tag == "dl" and self._stack:
            self._stack.pop()
        elif tag in ("h3", "a"):
            self._text_target = None

    def handle_data(self, data):
        if self._text_target is not None:
            self._text_target["title"] += data


def parse_netscape(text):
    parser = NetscapeParser()
    parser.feed(text)
    parser.close()
    if not parser.saw_root_list:
        raise CaseFailure("no bookmark list in the file")
    return parser.root


def strip_extras(node):
    """A parsed tree as a plain tree: separators dropped, attributes gone."""
    if is_folder(node):
        return {"title": node["title"], "date": node["date"],
                "children": [strip_extras(c) for c in node["children"] if not c.get("separator")]}
    return {"title": node["title"], "date": node["date"], "url": node["url"]}


def single_line_titles(node):
    """The tree as our model stores titles: every line break and tab one space."""
    out = copy.deepcopy(node)
    for n in walk(out):
        n["title"] = "".join(" " if c in "\r\n\t\u2028\u2029" else c for c in n["title"])
    return out


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


# ---------------------------------------------------------------- our side

class Tool:
    def __init__(self, path, work):
        self.path = path
        self.work = work

    def _run(self, *args):
        result = subprocess.run([self.path, *args], capture_output=True, timeout=60)
        if result.returncode != 0:
            raise CaseFailure("bookmark_peer_tool %s failed: %s" % (args[0], result.stderr.decode(errors="replace")))
        return result.stdout

    def write_html(self, tree, out_path):
        tree_path = os.path.join(self.work, "tree-%d.json" % time.monotonic_ns())
        with open(tree_path, "w", encoding="utf-8") as f:
            json.dump(tree, f, ensure_ascii=False)
        self._run("write-html", tree_path, out_path)

    def read_html(self, path):
        return json.loads(self._run("read-html", path))

    def read_chrome(self, path):
        return json.loads(self._run("read-chrome", path))


# ---------------------------------------------------------------- Firefox

def firefox_round(work, name, import_file):
    """Starts Firefox on a fresh profile that imports `import_file` (replacing
    its default bookmarks; without one it keeps them), waits for the import,
    quits cleanly and returns the text of the export Firefox writes on that
    quit."""
    profile = os.path.join(work, name + "-profile")
    os.makedirs(profile)
    exchange = os.path.join(work, name + "-exchange.html")
    if import_file:
        shutil.copyfile(import_file, exchange)
    prefs = {
        "browser.places.importBookmarksHTML": bool(import_file),
        "browser.bookmarks.autoExportHTML": True,
        "browser.bookmarks.file": exchange,
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "marionette.port": 0,
    }
    with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as f:
        for key, value in prefs.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
    env = dict(os.environ, MOZ_HEADLESS="1")
    output = open(os.path.join(work, name + "-firefox.log"), "wb")
    proc = subprocess.Popen(
        [FIREFOX, "--headless", "--no-remote", "--marionette", "-remote-allow-system-access", "--profile", profile],
        stdout=output, stderr=subprocess.STDOUT, env=env)
    try:
        port_file = os.path.join(profile, "MarionetteActivePort")
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            if proc.poll() is not None or time.monotonic() > deadline:
                raise CaseFailure("Firefox did not open Marionette (see %s-firefox.log)" % name)
            time.sleep(0.2)
        client = Marionette(int(open(port_file).read().strip()))
        client.start_session()
        # The import (or the creation of the default bookmarks) runs while
        # Places starts up; the import clears the preference when it is done.
        deadline = time.monotonic() + 60
        while client.chrome_script(WAIT_SCRIPT, [bool(import_file)]):
            if time.monotonic() > deadline:
                raise CaseFailure("Firefox did not finish the import")
            time.sleep(0.2)
        client.quit()
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        output.close()
    if not os.path.exists(exchange):
        raise CaseFailure("Firefox wrote no export on quit")
    with open(exchange, "rb") as f:
        data = f.read()
    if import_file:
        with open(import_file, "rb") as f:
            if data == f.read():
                raise CaseFailure("Firefox wrote no export on quit")
    return data.decode("utf-8")


# True while Firefox is still busy: importing, or (for a profile keeping its
# defaults) not yet holding anything in the bookmarks menu.
WAIT_SCRIPT = """
const [importing] = arguments;
const { PlacesUtils } = ChromeUtils.importESModule("resource://gre/modules/PlacesUtils.sys.mjs");
// Touching the bookmarks opens Places now rather than when the browser gets idle.
return PlacesUtils.bookmarks.fetch({parentGuid: PlacesUtils.bookmarks.menuGuid, index: 0}).then((b) =>
    importing ? Services.prefs.getBoolPref("browser.places.importBookmarksHTML", false) : !b);
"""


def firefox_root_folders(tree):
    """Splits Firefox's export root into the menu's own items and its
    toolbar and "other bookmarks" folders."""
    menu, special = [], {}
    for child in tree["children"]:
        attrs = child.get("attrs", {})
        if is_folder(child) and attrs.get("PERSONAL_TOOLBAR_FOLDER", "").lower() == "true":
            special["toolbar"] = child
        elif is_folder(child) and attrs.get("UNFILED_BOOKMARKS_FOLDER", "").lower() == "true":
            special["unfiled"] = child
        else:
            menu.append(child)
    return menu, special


# The tree of cases 1 and 3: what a user's store holds, with the characters
# that need escaping in titles and addresses, text beyond ASCII, nesting and
# empty folders. Our format has no separators.
OUR_TREE = folder("", [
    bookmark("Plain page", "https://example.com/", 1500000001),
    bookmark("Ümlaut, naïve café — 日本語 🎉", "https://example.org/unicode", 1500000002),
    bookmark("Fish & Chips <b>bold</b> \"quoted\" it's", "https://example.com/search?q=fish&chips=1&x=\"y\"",
             1500000003),
    folder("Folder A & <B> \"c\"", [
        bookmark("In A", "https://a.example.com/path/page.html?one=1&two=2#frag", 1500000011),
        folder("Nested 'deep' ünïcødé", [
            bookmark("Deepest", "https://deep.example.net/x?a=<b>", 1500000021),
            folder("Empty inside", [], 1500000022),
        ], 1500000012),
        bookmark("After nested", "http://plain-http.example.com/", 1500000013),
    ], 1500000010),
    # HTML readers take "&not", "&reg" and "&copy;" for characters unless the
    # ampersand is written as an entity.
    bookmark("Ampersands", "https://example.com/list?id=1&not_seen=2&reg_code=3&copy;x=&amp;", 1500000025),
    # Chromium's importer ends an item at the first "</A>" on its line, also
    # one inside the address.
    bookmark("End tags in the address", "https://esc.example/tag?t=<DT>&u=</A>", 1500000026),
    folder("Empty", [], 1500000030),
    folder("Only an empty folder", [folder("Hollow", [], 1500000041)], 1500000040),
    bookmark("Last", "https://example.com/last", 1500000050),
])


def case_firefox_imports_ours(tool, work):
    ours = os.path.join(work, "case1-ours.html")
    tool.write_html(OUR_TREE, ours)
    exported = firefox_round(work, "case1", ours)
    with open(os.path.join(work, "case1-firefox.html"), "w", encoding="utf-8") as f:
        f.write(exported)
    tree = parse_netscape(exported)
    menu, special = firefox_root_folders(tree)
    for name, node in special.items():
        if node["children"]:
            raise CaseFailure("the import left items in Firefox's %s folder: %r" % (
                name, [c["title"] for c in node["children"]]))
    seen = strip_extras({"title": "", "date": 0, "children": menu})
    expected = with_browser_urls(OUR_TREE)
    expect_same(expected, seen, "Firefox's export")


FIREFOX_FIXTURE = "firefox-fixture.html"


def case_ours_imports_firefox(tool, work):
    with open(os.path.join(HERE, FIREFOX_FIXTURE), encoding="utf-8") as f:
        fixture = parse_netscape(f.read())
    exported = firefox_round(work, "case2", os.path.join(HERE, FIREFOX_FIXTURE))
    path = os.path.join(work, "case2-firefox.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(exported)
    reference = parse_netscape(exported)

    # Firefox must hold the fixture: the menu's items, its toolbar and
    # unfiled folders with the fixture's marked folders' items, separators,
    # keywords and tags kept. Otherwise this case would not show what it is
    # meant to show.
    menu, special = firefox_root_folders(reference)
    f_menu, f_special = firefox_root_folders(fixture)
    for name in ("toolbar", "unfiled"):
        if name not in special:
            raise CaseFailure("Firefox's export has no %s folder" % name)
    for (name, mine), theirs in [(("menu", {"children": f_menu}), {"children": menu}),
                                 (("toolbar", f_special["toolbar"]), special["toolbar"]),
                                 (("unfiled", f_special["unfiled"]), special["unfiled"])]:
        e = with_browser_urls(strip_extras({"title": "", "date": 0, "children": mine["children"]}))
        a = strip_extras({"title": "", "date": 0, "children": theirs["children"]})
        expect_same(e, a, "Firefox's %s" % name)
    features = {
        "separators": any(n.get("separator") for n in walk(reference)),
        "SHORTCUTURL": any("SHORTCUTURL" in n.get("attrs", {}) for n in walk(reference)),
        "TAGS": any("TAGS" in n.get("attrs", {}) for n in walk(reference)),
        "ICON data": any(n.get("attrs", {}).get("ICON", "").startswith("data:") for n in walk(reference)),
        "LAST_MODIFIED": any("LAST_MODIFIED" in n.get("attrs", {}) for n in walk(reference)),
        "CSP meta line": "Content-Security-Policy" in exported,
        "<HR> without line break": any(line.strip().upper().startswith("<HR>") and len(line.strip()) > 4
                                       for line in exported.splitlines()),
        "</DL> without <p> at the end": exported.rstrip().upper().endswith("</DL>"),
    }
    log("Firefox's export carries: " + ", ".join(
        "%s %s" % (k, "yes" if v else "NO") for k, v in features.items()))

    # Our reader keeps the tree as Firefox wrote it: the toolbar and unfiled
    # folders are ordinary folders with their titles; separators are not
    # items of ours; keywords, tags and icons are not kept; titles are single
    # lines.
    ours = tool.read_html(path)
    expect_same(single_line_titles(strip_extras(reference)), ours, "our import of Firefox's export")

    # A new profile's own default bookmarks: long ICON data and ICON_URI on
    # every item, addresses with escaped ampersands.
    exported = firefox_round(work, "case2-defaults", None)
    path = os.path.join(work, "case2-firefox-defaults.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(exported)
    reference = parse_netscape(exported)
    if not any(not is_folder(n) for n in walk(reference) if not n.get("separator")):
        raise CaseFailure("Firefox's default bookmarks hold no bookmark")
    expect_same(strip_extras(reference), tool.read_html(path), "our import of Firefox's default bookmarks")


# ---------------------------------------------------------------- Chromium

def chromium_run(work, name, extension_config, import_file=None):
    """Runs Chromium on a fresh profile with the test extension; with
    `import_file`, as a first run importing that Netscape file. Returns the
    path of the Default/Bookmarks file it wrote when it ended."""
    profile = os.path.join(work, name + "-chromium")
    os.makedirs(profile)
    extension = os.path.join(work, name + "-extension")
    shutil.copytree(os.path.join(HERE, "chromium-extension"), extension)
    with open(os.path.join(extension, "config.json"), "w", encoding="utf-8") as f:
        json.dump(extension_config, f, ensure_ascii=False)
    command = [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
               "--disable-features=DisableLoadExtensionCommandLineSwitch",
               "--load-extension=" + extension, "--disable-extensions-except=" + extension]
    if import_file is None:
        command.append("--no-first-run")
    else:
        # The initial preferences are read from a fixed system folder: a copy
        # of it naming our file is bind-mounted over it in a private mount
        # namespace, so the system's own stays untouched.
        etc = os.path.join(work, name + "-etc-chromium")
        if os.path.isdir("/etc/chromium"):
            shutil.copytree("/etc/chromium", etc, symlinks=True)
        else:
            os.makedirs(etc)
        for stale in ("initial_preferences", "master_preferences"):
            if os.path.lexists(os.path.join(etc, stale)):
                os.remove(os.path.join(etc, stale))
        with open(os.path.join(etc, "initial_preferences"), "w", encoding="utf-8") as f:
            json.dump({"distribution": {"import_bookmarks_from_file": import_file, "skip_first_run_ui": True,
                                        "suppress_first_run_default_browser_prompt": True}}, f)
        script = 'mkdir -p /etc/chromium && mount --bind "$1" /etc/chromium && shift && exec "$@"'
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", etc,
                   *command, "--force-first-run"]
    output = open(os.path.join(work, name + "-chromium.log"), "wb")
    proc = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT)
    try:
        proc.wait(timeout=90)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise CaseFailure("Chromium did not end (see %s-chromium.log)" % name)
    finally:
        output.close()
    path = os.path.join(profile, "Default", "Bookmarks")
    if not os.path.exists(path):
        raise CaseFailure("Chromium wrote no Bookmarks file (exit %d)" % proc.returncode)
    return path


def chrome_date(text):
    return max(int(text) // 1000000 - CHROME_EPOCH_DELTA, 0)


def chrome_node(node):
    if node.get("type") == "folder":
        return {"title": node.get("name", ""), "date": chrome_date(node["date_added"]),
                "children": [chrome_node(c) for c in node.get("children", [])]}
    return {"title": node.get("name", ""), "date": chrome_date(node["date_added"]), "url": node.get("url", "")}


def chrome_checksum(doc):
    """The checksum rule: MD5 over a pre-order walk of the three roots, per
    node its id (UTF-8), its name (UTF-16LE), then "url" and the address
    (UTF-8) or "folder" and its children."""
    md5 = hashlib.md5()

    def visit(node):
        md5.update(node["id"].encode("utf-8"))
        md5.update(node.get("name", "").encode("utf-16-le"))
        if node.get("type") == "url":
            md5.update(b"url")
            md5.update(node.get("url", "").encode("utf-8"))
        else:
            md5.update(b"folder")
            for child in node.get("children", []):
                visit(child)

    for name in ("bookmark_bar", "other", "synced"):
        visit(doc["roots"][name])
    return md5.hexdigest()


def case_chromium_imports_ours(tool, work):
    ours = os.path.join(work, "case3-ours.html")
    tool.write_html(OUR_TREE, ours)
    path = chromium_run(work, "case3", {"wait_for_import": True}, import_file=ours)
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    roots = doc["roots"]
    bar = chrome_node(roots["bookmark_bar"])
    other = chrome_node(roots["other"])
    # Our file marks no toolbar folder. Into an empty profile Chromium puts
    # the file's items straight into the bookmark bar; otherwise they land in
    # one folder of imported items. Empty folders are not imported.
    if other["children"]:
        raise CaseFailure("items in Chromium's other bookmarks: %r" % [n["title"] for n in other["children"]])
    items = bar["children"]
    if len(items) == 1 and is_folder(items[0]) and not is_folder(OUR_TREE["children"][0]):
        log("Chromium put the import into the folder %r" % items[0]["title"])
        holder = dict(items[0], title="")
    else:
        log("Chromium put the import into the bookmark bar")
        holder = dict(bar, title="")
    expected = with_browser_urls(without_empty_folders(OUR_TREE))
    expect_same(expected, holder, "Chromium's import", check_dates=False)
    # The trees match, so a parallel walk pairs their nodes. Bookmarks keep
    # the file's dates; folders are dated by the import.
    wrong = [(e["title"], a["date"], e["date"]) for e, a in zip(walk(expected), walk(holder))
             if not is_folder(e) and a["date"] != e["date"]]
    if wrong:
        raise CaseFailure("bookmark dates changed in Chromium: %r" % wrong)


CHROMIUM_BAR = [
    {"title": "Plain page", "url": "https://example.com/"},
    {"title": "Fish & Chips <b> \"quoted\" it's — 日本語 🎉", "url": "https://example.com/search?q=a&b=\"c\""},
    {"title": "Folder A & <B>", "children": [
        {"title": "In A", "url": "https://a.example.com/page?x=1#frag"},
        {"title": "Nested ünïcødé", "children": [
            {"title": "Deepest", "url": "https://deep.example.net/"},
            {"title": "Empty inside", "children": []},
        ]},
        {"title": "", "url": "https://untitled.example.com/"},
    ]},
    {"title": "Empty", "children": []},
]
CHROMIUM_OTHER = [
    {"title": "In other", "url": "https://other.example.org/"},
    {"title": "Other folder", "children": [{"title": "x", "url": "https://x.example.org/"}]},
]


def case_ours_imports_chromium(tool, work):
    started = int(time.time())
    path = chromium_run(work, "case4", {"bar": CHROMIUM_BAR, "other": CHROMIUM_OTHER})
    ended = int(time.time())
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    shutil.copyfile(path, os.path.join(work, "case4-Bookmarks.json"))
    roots = doc["roots"]
    # Only reported: our reader does not check the checksum, as Chromium
    # itself loads a file whose checksum does not match (hand-edited files
    # and other tools' files often carry a stale one).
    if chrome_checksum(doc) == doc.get("checksum"):
        log("the checksum rule holds for Chromium's file")
    else:
        log("NOTE: Chromium's checksum %s differs from the rule's %s" % (doc.get("checksum"), chrome_checksum(doc)))
    bar = chrome_node(roots["bookmark_bar"])
    # The file must hold what the extension made, or the comparison below
    # would show nothing.
    made = folder(bar["title"], CHROMIUM_BAR)
    expect_same(with_browser_urls(_undated(made)), _undated(bar),
                "Chromium's bookmark bar", check_dates=False)
    for node in walk(bar):
        if not started - 1 <= node["date"] <= ended + 1 and node is not bar:
            raise CaseFailure("Chromium dated %r %d, outside the run %d..%d" % (
                node["title"], node["date"], started, ended))

    # Our reader: the bookmark bar as a folder, "other" and "synced" as
    # folders when they hold anything; dates from microseconds since 1601.
    expected = {"title": "root title", "date": 0, "children": [bar]}
    for name in ("other", "synced"):
        if roots[name].get("children"):
            expected["children"].append(chrome_node(roots[name]))
    ours = tool.read_chrome(path)
    expect_same(expected, ours, "our import of Chromium's Bookmarks")


def case_ours_reads_ours(tool, work):
    """The tree of cases 1 and 3 through our own exporter and importer; needs
    no browser. Both browsers read the same file in cases 1 and 3."""
    ours = os.path.join(work, "case5-ours.html")
    tool.write_html(OUR_TREE, ours)
    with open(ours, encoding="utf-8") as f:
        written = f.read()
    # What a line-based reader sees: every item line ends with its own end
    # tag, the first on the line.
    for line in written.splitlines():
        upper = line.upper()
        for tag in ("</A>", "</H3>"):
            if tag in upper and upper.find(tag) != len(upper) - len(tag):
                raise CaseFailure("an end tag before the end of the line: %r" % line)
    expect_same(OUR_TREE, tool.read_html(ours), "our import of our export")


def _undated(node):
    out = {"title": node["title"], "date": 0}
    if "children" in node:
        out["children"] = [_undated(c) for c in node["children"]]
    else:
        out["url"] = node["url"]
    return out


CASES = [
    (1, "our export imports into Firefox unchanged", case_firefox_imports_ours),
    (2, "Firefox's export imports into our model unchanged", case_ours_imports_firefox),
    (3, "our export imports into Chromium by its rules", case_chromium_imports_ours),
    (4, "Chromium's Bookmarks file imports through our Chrome reader", case_ours_imports_chromium),
    (5, "our export reads back through our importer unchanged", case_ours_reads_ours),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--case", type=int, action="append")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="qv-peer-test-")
    tool = Tool(os.path.abspath(args.tool), work)
    failed = 0
    for number, title, run in CASES:
        if args.case and number not in args.case:
            continue
        started = time.monotonic()
        try:
            run(tool, work)
            print("PASS %d: %s (%.1f s)" % (number, title, time.monotonic() - started), flush=True)
        except (CaseFailure, OSError, subprocess.SubprocessError, ValueError, KeyError) as e:
            failed += 1
            print("FAIL %d: %s: %s" % (number, title, e), flush=True)
    if args.keep or failed:
        print("work folder: %s" % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
