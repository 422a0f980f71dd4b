#!/usr/bin/python3
"""The overlay's page in headless Chromium, fed through the viewer's live bridge.

  overlay-browser.py --varnhold build/bin/varnhold --plugins build/plugins
      500 tricky comments in bursts of 50, a socket dropped mid-burst: every one drawn once,
      in order, with its exact text; a wrong token and a foreign page get nothing.
  overlay-browser.py ... --perf [--rate 200 --seconds 60]
      the delay from the plug-in's hand-over to the drawn frame: p50, p99, max.
  overlay-browser.py ... --pictures DIR
      a picture of each layout (DIR/overlay-chat.png, DIR/overlay-scroll.png).

Chromium is driven over its DevTools protocol (python3-websockets); the viewer runs as
`varnhold listen` with only the Overlay bundle, in a private home.
"""

import argparse
import asyncio
import base64
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import websockets

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"


def plist(settings):
    def value(v):
        if v is True:
            return "<true/>"
        if v is False:
            return "<false/>"
        if isinstance(v, int):
            return "<integer>%d</integer>" % v
        return "<string>%s</string>" % v.replace("&", "&amp;").replace("<", "&lt;")
    body = "".join("<key>%s</key>%s" % (k, value(v)) for k, v in settings.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>%s</dict></plist>\n' % body)


class Viewer:
    """`varnhold listen` in a private home with the given settings."""

    def __init__(self, args, root, settings):
        self.root = root
        home = os.path.join(root, "home")
        config = os.path.join(home, ".config", "Varnhold")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "Varnhold.plist"), "w") as f:
            f.write(plist(settings))
        plugins = os.path.join(root, "plugins")
        if not os.path.isdir(plugins):
            os.makedirs(plugins)
            shutil.copytree(os.path.join(args.plugins, "Overlay.plugin"), os.path.join(plugins, "Overlay.plugin"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), QT_QPA_PLATFORM="offscreen")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.process = subprocess.Popen([args.varnhold, "listen", "--plugins", plugins, "--owner", "--audio", "null"],
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.bridge = self.page = None
        deadline = time.monotonic() + 20
        while (not self.bridge or not self.page) and time.monotonic() < deadline:
            line = self.process.stderr.readline().decode("utf-8", "replace")
            if not line:
                break
            if m := re.search(r"(ws://127\.0\.0\.1:\d+/\?token=\w+)", line):
                self.bridge = m.group(1)
            if m := re.match(r"Overlay: (http://127\.0\.0\.1:\d+/overlay/\?token=\w+)$", line.strip()):
                self.page = m.group(1)
        if not self.bridge or not self.page:
            raise SystemExit("the viewer did not say its bridge and overlay addresses")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Bridge:
    """A comment source on the viewer's bridge; what comes back is read and dropped."""

    async def open(self, url):
        self.socket = await websockets.connect(url, max_size=None)
        self.reader = asyncio.create_task(self._read())
        return self

    async def _read(self):
        try:
            async for _ in self.socket:
                pass
        except websockets.ConnectionClosed:
            pass

    async def send(self, message):
        await self.socket.send(json.dumps(message, ensure_ascii=False))

    async def close(self):
        await self.socket.close()


class Browser:
    """Headless Chromium and one DevTools connection, with a session per page."""

    async def open(self, root):
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--remote-debugging-port=0", "--remote-allow-origins=*",
             "--user-data-dir=" + os.path.join(root, "chromium"), "--window-size=1280,720", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        url = None
        deadline = time.monotonic() + 30
        while not url and time.monotonic() < deadline:
            line = await asyncio.get_running_loop().run_in_executor(None, self.process.stderr.readline)
            if not line:
                break
            if m := re.search(rb"DevTools listening on (ws://\S+)", line):
                url = m.group(1).decode()
        if not url:
            raise SystemExit("chromium did not start")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        self.socket = await websockets.connect(url, max_size=None)
        self.next_id = 0
        self.waiting = {}
        self.reader = asyncio.create_task(self._read())
        return self

    async def _read(self):
        async for raw in self.socket:
            message = json.loads(raw)
            future = self.waiting.pop(message.get("id"), None)
            if future and not future.done():
                future.set_result(message)

    async def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        future = asyncio.get_running_loop().create_future()
        self.waiting[self.next_id] = future
        await self.socket.send(json.dumps(message))
        answer = await asyncio.wait_for(future, 30)
        if "error" in answer:
            raise RuntimeError("%s: %s" % (method, answer["error"]))
        return answer["result"]

    async def page(self, url, width=1280, height=720, background=None):
        target = (await self.call("Target.createTarget", {"url": "about:blank"}))["targetId"]
        session = (await self.call("Target.attachToTarget", {"targetId": target, "flatten": True}))["sessionId"]
        await self.call("Emulation.setDeviceMetricsOverride",
                        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session)
        if background:
            await self.call("Emulation.setDefaultBackgroundColorOverride", {"color": background}, session)
        await self.call("Page.navigate", {"url": url}, session)
        return session

    async def evaluate(self, session, expression):
        result = await self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError("page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    async def wait_for(self, session, expression, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                if await self.evaluate(session, expression):
                    return True
            except RuntimeError:
                pass
            await asyncio.sleep(0.05)
        return False

    async def close(self):
        await self.socket.close()
        self.process.kill()
        self.process.wait()


def tricky_texts(count):
    base = [
        "<b>bold</b>", "<script>alert(1)</script>", "<img src=x onerror=alert(1)>", "&amp; &lt; &#x41; &",
        "</div><div class=comment>", "$&", "$1 $$ $' $` $<name>", "a$&b$&c",
        "👨‍👩‍👧‍👦 family", "🇯🇵🇺🇸 flags", "👍🏽👍🏿", "e\u0301 n\u0303 か\u3099", "🏳️‍🌈", "ｶﾞｷﾞ",
        "　 ∧＿∧\n　（　´∀｀）\n　（　　　 ）\n　｜ ｜　|\n　（_＿）＿）", "┏━━┓\n┃ＡＡ┃\n┗━━┛",
        "\u202Eevil\u202C after", "שלום world", "\u200F!\u200E?", "مرحبا 123 abc",
        "a\u0000b", "\u0007\u001b[31mred", "tab\there", "line\r\nbreak", "\u2028\u2029", "\ufeffbom", "zero\ufeffwidth no-break",
        "  spaced  ", "", "\\\" quote \\", "{\"type\":\"program\",\"program\":\"x\"}",
        "あ" * 5000, "👍" * 2500, ("漢字かなカナABCabc123 " * 300)[:5000],
    ]
    return [base[i] if i < len(base) else "%s %d" % (base[i % len(base)], i) for i in range(count)]


def comment(no, text, handle=None):
    message = {"comment": {"no": no, "text": text, "premium": 1}}
    if handle:
        message["comment"]["user"] = {"handlename": handle, "acquaintance": 1}
    return message


class ForeignSite:
    """A page of another origin on the loopback that tries the overlay's socket with the right token."""

    def __init__(self, socket_url):
        page = ("<script>window.result=[];const s=new WebSocket(%s);"
                "s.onopen=()=>{result.push('open');s.send(JSON.stringify({type:'hello',program:null,after:0}))};"
                "s.onmessage=e=>result.push('message');s.onerror=()=>result.push('error');"
                "s.onclose=()=>result.push('close');</script>" % json.dumps(socket_url)).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass
        # Threaded: Chromium opens a spare connection that a one-at-a-time server would wait on.
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


async def check(args, root):
    failures = []
    settings = {"OverlayEnabled": True, "OverlayPort": 0, "OverlayMaxOnScreen": 1000, "OverlayDuration": 600}
    viewer = Viewer(args, root, settings)
    browser = await Browser().open(root)
    try:
        bridge = await Bridge().open(viewer.bridge)
        page = await browser.page(viewer.page + "&record=1")
        if not await browser.wait_for(page, "window.overlay && overlay.state.opened === 1"):
            raise SystemExit("the page did not open its socket")
        await bridge.send({"start": {"owner": True, "program": {"title": "tricky"}}})
        if not await browser.wait_for(page, "overlay.program !== null"):
            raise SystemExit("the page was not told of the program")

        texts = tricky_texts(500)
        started = time.monotonic()
        for burst in range(10):
            for i in range(50):
                no = burst * 50 + i + 1
                await bridge.send(comment(no, texts[no - 1], "名前%d" % no if no % 7 == 0 else None))
                if (burst, i) in ((4, 20), (7, 10), (7, 12)):
                    await browser.evaluate(page, "overlay.drop()")
            await asyncio.sleep(0.25)
        if not await browser.wait_for(page, "overlay.state.drawn.length >= 500", 30):
            failures.append("drawn %s of 500" % await browser.evaluate(page, "overlay.state.drawn.length"))
        await asyncio.sleep(0.5)  # anything repeated would arrive now
        drawn = await browser.evaluate(page, "overlay.state.drawn")
        state = await browser.evaluate(page, "({opened: overlay.state.opened, gaps: overlay.state.gaps,"
                                             " onScreen: document.querySelectorAll('.comment').length})")
        seqs = [d["seq"] for d in drawn]
        if seqs != list(range(1, 501)):
            failures.append("sequence numbers drawn are not 1..500 once each: %d drawn, first wrong at %s" % (
                len(seqs), next((i for i, s in enumerate(seqs) if s != i + 1), None)))
        wrong = [d["seq"] for d in drawn if d["seq"] <= 500 and d["text"] != texts[d["seq"] - 1]]
        if wrong:
            failures.append("%d texts not drawn exactly (first: %d %r)" % (
                len(wrong), wrong[0], next(d["text"] for d in drawn if d["seq"] == wrong[0])[:80]))
        names = [d["seq"] for d in drawn if (d["name"] is not None) != (d["seq"] % 7 == 0)]
        if names:
            failures.append("handles shown wrongly for %s" % names[:5])
        if state["opened"] < 3:
            failures.append("the socket was not dropped and opened again: %s" % state)
        if state["gaps"]:
            failures.append("the page saw gaps: %s" % state)
        if state["onScreen"] != 500:
            failures.append("%s comments on screen, not 500" % state["onScreen"])
        print("500 tricky comments in %.1f s: drawn %d, socket opened %d times, gaps %d" % (
            time.monotonic() - started, len(drawn), state["opened"], state["gaps"]))

        # Strangers: the page with a wrong token, a page of another origin with the right one.
        wrong_token = await browser.page(re.sub(r"token=\w+", "token=" + "0" * 32, viewer.page) + "&record=1")
        port = re.search(r":(\d+)/", viewer.page).group(1)
        token = re.search(r"token=(\w+)", viewer.page).group(1)
        socket_url = "ws://127.0.0.1:%s/overlay/socket?token=%s" % (port, token)
        foreign = ForeignSite(socket_url)
        foreign_page = await browser.page(foreign.url)
        blank = await browser.page("about:blank")
        await browser.evaluate(blank, "window.result=[];const s=new WebSocket(%s);s.onopen=()=>result.push('open');"
                                      "s.onmessage=()=>result.push('message');" % json.dumps(socket_url))
        await browser.wait_for(wrong_token, "window.overlay !== undefined")
        for no in range(501, 511):
            await bridge.send(comment(no, "after %d" % no))
        await browser.wait_for(page, "overlay.state.drawn.length >= 510", 10)
        await asyncio.sleep(1.0)
        stranger = await browser.evaluate(wrong_token, "({opened: overlay.state.opened, drawn: overlay.state.drawn.length})")
        if stranger != {"opened": 0, "drawn": 0}:
            failures.append("a page with a wrong token got something: %s" % stranger)
        for name, session in (("a page of another origin", foreign_page), ("a page of no origin", blank)):
            result = await browser.evaluate(session, "window.result")
            if result is None or "open" in result or "message" in result:
                failures.append("%s got a socket: %s" % (name, result))
        foreign.server.shutdown()
        await bridge.close()
    finally:
        await browser.close()
        viewer.stop()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


async def perf(args, root):
    viewer = Viewer(args, root, {"OverlayEnabled": True, "OverlayPort": 0})
    browser = await Browser().open(root)
    try:
        bridge = await Bridge().open(viewer.bridge)
        page = await browser.page(viewer.page + "&record=1")
        await browser.wait_for(page, "window.overlay && overlay.state.opened === 1")
        await bridge.send({"start": {"owner": True, "program": {"title": "perf"}}})
        await browser.wait_for(page, "overlay.program !== null")
        total = args.rate * args.seconds
        start = time.monotonic()
        for no in range(1, total + 1):
            due = start + (no - 1) / args.rate
            if (wait := due - time.monotonic()) > 0:
                await asyncio.sleep(wait)
            await bridge.send(comment(no, "コメント %d です www" % no, "名前" if no % 5 == 0 else None))
        await browser.wait_for(page, "overlay.state.delays.length >= %d" % total, 30)
        delays = sorted(await browser.evaluate(page, "overlay.state.delays"))
        seqs = await browser.evaluate(page, "overlay.state.drawn.map(d => d.seq)")
        await bridge.close()
    finally:
        await browser.close()
        viewer.stop()

    def pct(p):
        return delays[min(len(delays) - 1, int(len(delays) * p))]
    print("%d comments at %d/s: drawn %d (in order: %s); delay from hand-over to drawn frame: "
          "p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (total, args.rate, len(delays), seqs == list(range(1, total + 1)),
                                                     pct(0.5), pct(0.99), delays[-1]))
    return 0 if len(delays) == total and pct(0.99) < 100 else 1


async def pictures(args, root):
    samples = [("ゆう", "こんばんは！"), (None, "初見です"), ("ayaka", "今日の配信たのしみにしてました"),
               (None, "wwwwwwww"), (None, "<b>タグ</b> もそのまま & $& も"), ("じろう", "88888888"),
               (None, "right-to-left: שלום"), (None, "　 ∧＿∧\n　（　´∀｀）\n　（　　　 ）"),
               ("mika", "BGM なんですか？"), (None, "うぽつ"), (None, "草"), ("ken", "画質きれい")]
    os.makedirs(args.pictures, exist_ok=True)
    for layout, name in ((0, "chat"), (1, "scroll")):
        folder = os.path.join(root, name)
        viewer = Viewer(args, folder, {"OverlayEnabled": True, "OverlayPort": 0, "OverlayLayout": layout,
                                       "OverlayDuration": 8, "OverlayFontSize": 36})
        browser = await Browser().open(folder)
        try:
            bridge = await Bridge().open(viewer.bridge)
            page = await browser.page(viewer.page + "&record=1", background={"r": 38, "g": 52, "b": 70, "a": 1})
            await browser.wait_for(page, "window.overlay && overlay.state.opened === 1")
            await bridge.send({"start": {"owner": True, "program": {"title": "picture"}}})
            await browser.wait_for(page, "overlay.program !== null")
            for no, (handle, text) in enumerate(samples, 1):
                await bridge.send(comment(no, text, handle))
                await asyncio.sleep(0.25 if layout else 0.02)
            await browser.wait_for(page, "overlay.state.drawn.length >= %d" % len(samples))
            await asyncio.sleep(1.0)
            shot = await browser.call("Page.captureScreenshot", {"format": "png"}, page)
            path = os.path.join(args.pictures, "overlay-%s.png" % name)
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            print(path)
            await bridge.close()
        finally:
            await browser.close()
            viewer.stop()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--varnhold", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--perf", action="store_true")
    parser.add_argument("--rate", type=int, default=200)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--pictures", metavar="DIR")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="overlay-browser-") as root:
        run = perf if args.perf else pictures if args.pictures else check
        return asyncio.run(run(args, root))


if __name__ == "__main__":
    sys.exit(main())
