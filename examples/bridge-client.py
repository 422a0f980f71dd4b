#!/usr/bin/python3
"""A client of the live bridge (`varnhold listen`).

It connects with the bridge's token, starts a program, sends a few comments (the first one
as backlog, marked "history", which the viewer shows but never hands to the plug-ins),
prints every transcript line it receives on standard output, and disconnects.

    build/bin/varnhold listen --plugins build/plugins --audio null
    # varnhold: listening on ws://127.0.0.1:PORT/?token=TOKEN (Ctrl+C ends)
    examples/bridge-client.py 'ws://127.0.0.1:PORT/?token=TOKEN' [MESSAGES]

It runs on the system's Python (/usr/bin/python3, its first line), which has the
websockets module once the Debian package python3-websockets is installed
(scripts/install-deps installs it); another python3 on your PATH may lack it.

MESSAGES is a file of messages instead of the ones below: one JSON object per line (start,
comment or disconnect, as in a play script; blank lines and lines starting with "#"
skipped). The bridge answers each message with {"done": KIND} once the plug-ins have
handled it, or {"error": REASON}; refused messages are said on standard error, and the
exit status is then 1. A bridge that refuses the connection (a wrong or missing token)
says why, and the exit status is 1.
"""

import asyncio
import json
import sys

try:
    import websockets
except ImportError:
    sys.exit(f"bridge-client: this Python ({sys.executable}) has no websockets module; install the Debian "
             "package python3-websockets and run the script as examples/bridge-client.py")

MESSAGES = [
    {"start": {"owner": True, "program": {"title": "ゆっくり雑談配信"}}},
    # Sent again after a reconnect: shown, but nobody is welcomed twice.
    {"comment": {"no": 1, "text": "わこつ", "firstComment": True, "history": True,
                 "user": {"handlename": "はなこ", "acquaintance": 1}}},
    {"comment": {"no": 2, "text": "初見です", "firstComment": True,
                 "user": {"handlename": "たろう", "acquaintance": 5}}},
    {"comment": {"no": 3, "text": "おもしろい",
                 "user": {"handlename": "たろう", "acquaintance": 5, "firstComment": 2}}},
    {"disconnect": {}},
]

# How long to wait for the bridge's next answer.
TIMEOUT_SECONDS = 60


def read_messages(path):
    with open(path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.strip() and not line.lstrip().startswith("#")]


async def run(url, messages):
    refused = 0
    # No Origin header: the bridge tells programs from browser pages by it.
    async with websockets.connect(url, origin=None) as bridge:
        for message in messages:
            await bridge.send(message)
        answered = 0
        while answered < len(messages):
            text = await asyncio.wait_for(bridge.recv(), TIMEOUT_SECONDS)
            answer = json.loads(text)
            if "error" in answer:
                print(f"bridge-client: refused: {answer['error']}", file=sys.stderr)
                refused += 1
                answered += 1
            elif "done" in answer:
                answered += 1
            else:
                print(text, flush=True)
    return 1 if refused else 0


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if len(sys.argv) == 3:
        messages = read_messages(sys.argv[2])
    else:
        messages = [json.dumps(m, ensure_ascii=False) for m in MESSAGES]
    try:
        return asyncio.run(run(sys.argv[1], messages))
    except websockets.exceptions.ConnectionClosed as closed:
        reason = closed.rcvd.reason if closed.rcvd else ""
        code = closed.rcvd.code if closed.rcvd else "none"
        print(f"bridge-client: the bridge closed the connection (code {code}): {reason or 'no reason given'}",
              file=sys.stderr)
        return 1
    except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException) as error:
        print(f"bridge-client: {error or type(error).__name__}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
