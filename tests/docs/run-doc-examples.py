#!/usr/bin/env python3
"""Runs the shell examples of the documentation that are marked as runnable.

A runnable example is a fenced block whose info string is "sh runnable" (optionally followed by
"exit=N", the status the block ends with when that is not 0). The examples of one page run one
after another in one fresh folder, which is also $HOME, as a user would type them into one
terminal: each block starts in the folder the block before it ended in. The folder is staged
with the files the pages assume (see docs/ARCHITECTURE.md, "Examples that run"), the built
programs are first on PATH, and every service the examples reach is a twin on 127.0.0.1:

  * a result-count API in SerpApi's documented shape (GET /search.json, api_key in the query);
  * DataForSEO's live Google organic endpoint in its documented shape (POST, HTTP Basic);
  * the classic Google result pages, reached as a proxy through http_proxy.

Usage: run-doc-examples.py --bin BUILD/bin --source SOURCE_DIR [--keep] PAGE.md...
Exit status 0 when every runnable block of every page ended with its status, 1 otherwise.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

API_KEY = "your-api-key"  # what the examples write into api.key
LOGIN_KEY = "docs@example.com:docs-example-password"

FENCE = re.compile(r"^(?P<indent>[ \t]*)(?P<fence>```+)(?P<info>[^\n`]*)$")


def runnable_blocks(text):
    """Yields (line number, exit status, script) for each block marked "sh runnable"."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        words = match.group("info").split()
        indent, fence, start = match.group("indent"), match.group("fence"), i
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != fence:
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1
        if len(words) >= 2 and words[0] == "sh" and words[1] == "runnable":
            status = 0
            for word in words[2:]:
                if word.startswith("exit="):
                    status = int(word[5:])
                else:
                    raise SystemExit("line %d: unknown word %r after the runnable mark" % (start + 1, word))
            yield start + 1, status, "\n".join(body) + "\n"


def count_for(text):
    """A stable, plausible result count for one question."""
    return int(hashlib.sha1(text.encode("utf-8", "surrogateescape")).hexdigest()[:8], 16) % 900000 + 100


class Twin(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.netloc:  # a proxy request: the classic result pages of the search server
            keyword = query.get("q", [""])[0]
            page = ("<html><body><font size=-1>Results <b>1</b> - <b>10</b> of about <b>{:,}</b> "
                    "for <b>{}</b></font></body></html>").format(count_for(keyword), "x")
            return self.answer(200, page, "text/html; charset=ISO-8859-1")
        if url.path == "/search.json":
            if query.get("api_key", [""])[0] != API_KEY:
                return self.answer(401, json.dumps({"error": "Invalid API key. Your API key should be here: "
                                                             "https://serpapi.com/manage-api-key"}))
            q = query.get("q", [""])[0]
            ads = [{"position": n + 1, "title": "Ad %d" % n} for n in range(count_for(q) % 4)]
            return self.answer(200, json.dumps({
                "search_metadata": {"status": "Success"},
                "search_parameters": {"q": q},
                "search_information": {"total_results": count_for(q)},
                "ads": ads,
                "organic_results": []}))
        self.answer(404, json.dumps({"error": "Unknown address " + url.path}))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if urllib.parse.urlsplit(self.path).path != "/v3/serp/google/organic/live/advanced":
            return self.answer(404, json.dumps({"status_code": 40400, "status_message": "Not Found."}))
        expected = "Basic " + base64.b64encode(LOGIN_KEY.encode()).decode()
        if self.headers.get("Authorization") != expected:
            return self.answer(401, json.dumps({"status_code": 40100,
                                                "status_message": "You are not authorized to access this resource."}))
        tasks = json.loads(body)
        keyword = tasks[0]["keyword"]
        count = count_for(keyword)
        items = [{"type": "paid", "rank_group": 1}] * (count % 3) + [{"type": "organic", "rank_group": 1}]
        self.answer(200, json.dumps({
            "status_code": 20000, "status_message": "Ok.", "tasks_count": 1, "tasks_error": 0,
            "tasks": [{"status_code": 20000, "status_message": "Ok.", "cost": 0.002,
                       "data": tasks[0],
                       "result": [{"keyword": urllib.parse.unquote(keyword), "se_results_count": count,
                                   "items_count": len(items), "items": items}]}]}))


def start_twin():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Twin)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


def twin_profile(path, twin):
    text = open(path, encoding="utf-8").read()
    for host in ("https://api.example.com", "https://serpapi.com", "https://api.dataforseo.com"):
        text = text.replace(host, twin)
    return text


def stage(folder, source, twin):
    """The files the pages assume, with every service address turned to the twin."""
    def write(relative, text):
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    write("keywords.txt", "red shoes\nblue running shoes\n\"trail shoes\" women\n")
    write("api.key", API_KEY + "\n")
    write("dataforseo.key", LOGIN_KEY + "\n")
    write("planner.csv", "Keyword,Volume\nred shoes,210\nblue running shoes,90\n\"\"\"trail shoes\"\" women\",1300\n")
    write("skin.qss", "QWidget { background: #fdfdf8; }\n")
    write("examples/engines/json-count-api.json",
          twin_profile(os.path.join(source, "examples/engines/json-count-api.json"), twin))
    write("engines/json-count-api.json",
          twin_profile(os.path.join(source, "examples/engines/json-count-api.json"), twin))
    for name in ("serpapi-google", "dataforseo-google-live"):
        write(".local/share/vantorel/engines/%s.json" % name,
              twin_profile(os.path.join(source, "engines/%s.json" % name), twin))
    brand = os.path.join(source, "tests/data/brand")
    shutil.copytree(brand, os.path.join(folder, "tests/data/brand"))
    shutil.copy(os.path.join(brand, "example-brand.txt"), os.path.join(folder, "brand.txt"))


def run_page(page, source, bindir, twin, keep=False):
    text = open(page, encoding="utf-8").read()
    blocks = list(runnable_blocks(text))
    if not blocks:
        return 0, 0
    folder = tempfile.mkdtemp(prefix="vantorel-doc-examples-")
    failures = 0
    try:
        stage(folder, source, twin)
        env = {
            "PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": folder,
            "XDG_DATA_HOME": os.path.join(folder, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(folder, ".config"),
            "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
            "LANG": "C.UTF-8",
            "http_proxy": twin,
            "no_proxy": "127.0.0.1,localhost",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/vantorel-test-bus",
        }
        # A sanitizer build's settings (suppressions, halt_on_error) reach its programs.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        cwd_file = os.path.join(folder, ".example-cwd")
        cwd = folder
        for line, expected, script in blocks:
            wrapped = ("trap 'pwd > %s' EXIT\nset -e -o pipefail\ncd %s\n%s\n"
                       % (shlex_quote(cwd_file), shlex_quote(cwd), script))
            result = subprocess.run(["bash", "-c", wrapped, "example"], env=env, cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=300, text=True, errors="replace")
            if os.path.exists(cwd_file):
                cwd = open(cwd_file).read().strip() or cwd
            name = "%s:%d" % (os.path.relpath(page, source), line)
            if result.returncode != expected:
                failures += 1
                print("FAIL %s: exit status %d, not %d" % (name, result.returncode, expected))
                print("  " + script.rstrip().replace("\n", "\n  "))
                print("  output:\n    " + result.stdout.rstrip().replace("\n", "\n    "))
            else:
                print("ok   %s (exit status %d)" % (name, expected))
    finally:
        if keep:
            print("kept %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return len(blocks), failures


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--keep", action="store_true", help="leave each page's folder for a look")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    server, twin = start_twin()
    total = failed = 0
    try:
        for page in args.pages:
            path = page if os.path.isabs(page) else os.path.join(args.source, page)
            count, failures = run_page(path, args.source, os.path.abspath(args.bin), twin, args.keep)
            total += count
            failed += failures
    finally:
        server.shutdown()
    print("%d runnable examples, %d failed" % (total, failed))
    return 1 if failed or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
