#!/usr/bin/python3
"""SMTP server for the mail tests, on a free port of 127.0.0.1.

Prints "PORT <n>" once it accepts connections and runs until its standard
input closes. The record file gets one JSON line per event:
  {"event": "auth", "mechanism", "login", "ok"} for every login attempt;
  {"event": "command", "verb", "arg"} for every MAIL and RCPT command, as received;
  {"event": "message", ...} for every message: envelope, raw data (base64),
  header fields, the subject and the body decoded with its own transfer encoding and character
  set, the login used and whether the connection was under TLS.

Modes:
  noauth     plain SMTP without the AUTH extension
  auth       AUTH LOGIN and PLAIN over the plain connection, login required
  plainonly  AUTH PLAIN only (no LOGIN), login not required
  oldauth    as auth, but the mechanisms listed only in the older form "250-AUTH=LOGIN PLAIN"
  starttls   STARTTLS required first; AUTH LOGIN and PLAIN after it, login required
  smtps      TLS from the start; AUTH LOGIN and PLAIN, login required
  silent     accepts the connection and never answers
  endless    greets and answers EHLO, then answers the next command with "250 AAAA..."
             that never ends its line (up to 16 MB, then closes)
"""
import argparse
import warnings
import asyncio
import base64
import email
import email.header
import email.policy
import json
import logging
import random
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        payload = msg.get_payload(decode=True) or b""
        charset = msg.get_content_charset() or "ascii"
        login = session.auth_data.get("login") if isinstance(session.auth_data, dict) else None
        mechanism = session.auth_data.get("mechanism") if isinstance(session.auth_data, dict) else None
        record = {
            "event": "message",
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "raw": base64.b64encode(raw).decode("ascii"),
            "headers": [[k, v] for k, v in msg.items()],
            "subject": str(email.header.make_header(email.header.decode_header(msg.get("Subject", "")))),
            "body": payload.decode(charset),
            "login": login,
            "mechanism": mechanism,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        }
        self.write(record)
        return "250 OK"

    def write(self, record):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


class OldAuthRecorder(Recorder):
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return [r.replace("250-AUTH ", "250-AUTH=", 1) if r.startswith("250-AUTH ") else r
                for r in responses]


class RecordingSMTP(SMTP):
    """Records MAIL and RCPT exactly as they arrive, before any parsing."""

    def __init__(self, handler, *args, **kwargs):
        super().__init__(handler, *args, **kwargs)
        self.recorder = handler

    async def smtp_MAIL(self, arg):
        self.recorder.write({"event": "command", "verb": "MAIL", "arg": arg})
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        self.recorder.write({"event": "command", "verb": "RCPT", "arg": arg})
        await super().smtp_RCPT(arg)


class Silent(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport  # kept open, never answered


class Endless(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport
        self.lines = 0
        self.paused = False
        self.left = 0
        transport.write(b"220 localhost ESMTP\r\n")

    def data_received(self, data):
        for _ in range(data.count(b"\n")):
            self.lines += 1
            if self.lines == 1:
                self.transport.write(b"250-localhost\r\n250 8BITMIME\r\n")
            elif self.left == 0:
                self.transport.write(b"250 ")
                self.left = 16 << 20
                self.more()

    def pause_writing(self):
        self.paused = True

    def resume_writing(self):
        self.paused = False
        self.more()

    def more(self):
        while not self.paused and self.left > 0 and not self.transport.is_closing():
            n = min(self.left, 65536)
            self.left -= n
            self.transport.write(b"A" * n)
        if self.left == 0 and not self.transport.is_closing():
            self.transport.close()


def bind_low_port():
    ports = list(range(100, 1000))
    random.shuffle(ports)
    for port in ports:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.bind(("127.0.0.1", port))
            return sock
        except PermissionError:
            sock.close()
            sys.exit("no permission to listen below port 1000: run as root or lower "
                     "net.ipv4.ip_unprivileged_port_start")
        except OSError:
            sock.close()
    sys.exit("no free port below 1000")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", required=True,
                    choices=["noauth", "auth", "plainonly", "oldauth", "starttls", "smtps", "silent",
                             "endless"])
    ap.add_argument("--record", required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--low-port", action="store_true",
                    help="listen on a free port below 1000 (the settings hold three digits)")
    args = ap.parse_args()
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        login = auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else None
        recorder.write({"event": "auth", "mechanism": mechanism, "login": login, "ok": ok})
        data = {"login": login, "mechanism": mechanism} if ok else None
        return AuthResult(success=ok, handled=False, auth_data=data)

    tls = None
    if args.mode in ("starttls", "smtps"):
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    recorder = OldAuthRecorder(args.record) if args.mode == "oldauth" else Recorder(args.record)
    SMTP = RecordingSMTP

    def factory():
        m = args.mode
        if m == "silent":
            return Silent()
        if m == "endless":
            return Endless()
        if m == "noauth":
            return SMTP(recorder, loop=loop)
        if m in ("auth", "oldauth"):
            return SMTP(recorder, authenticator=authenticator, auth_required=True,
                        auth_require_tls=False, loop=loop)
        if m == "plainonly":
            return SMTP(recorder, authenticator=authenticator, auth_require_tls=False,
                        auth_exclude_mechanism=["LOGIN"], loop=loop)
        if m == "starttls":
            return SMTP(recorder, authenticator=authenticator, auth_required=True,
                        tls_context=tls, require_starttls=True, loop=loop)
        return SMTP(recorder, authenticator=authenticator, auth_required=True,
                    auth_require_tls=False, loop=loop)  # smtps: TLS comes from the listener

    sock = bind_low_port() if args.low_port else socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if not args.low_port:
        sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    server = loop.run_until_complete(
        loop.create_server(factory, sock=sock, ssl=tls if args.mode == "smtps" else None))

    stop = asyncio.Event()

    def on_stdin():
        if not sys.stdin.buffer.read1(4096):
            stop.set()

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    print("PORT %d" % sock.getsockname()[1], flush=True)
    loop.run_until_complete(stop.wait())
    server.close()
    loop.close()


if __name__ == "__main__":
    main()
