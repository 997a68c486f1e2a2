"""A mail server for the SMTP tests, listening on a free 127.0.0.1 port.

Prints the port on the first line of standard output, then serves until it
is killed. Each accepted message N is written to the spool directory as
  N.eml       the message as the server took it (after dot removal),
  N.wire      every byte the client sent on that connection up to the end of DATA,
  N.envelope  "key: value" lines: from, to, option, login, password, tls;
and each closed connection K (from 1) as session-K.wire, all the client sent.
Options bend the server into the odd shapes the tests need.
"""

import argparse
import asyncio
import logging
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class RecordingSMTP(SMTP):
    """Keeps what the client sent on the wire, also after STARTTLS."""

    sessions = 0

    def __init__(self, *args, spool, username_challenge, password_challenge, **kwargs):
        super().__init__(*args, **kwargs)
        self.spool = spool
        self.wire = bytearray()
        self.AuthLoginUsernameChallenge = username_challenge
        self.AuthLoginPasswordChallenge = password_challenge

    def data_received(self, data):
        self.wire += data
        super().data_received(data)

    def connection_lost(self, error):
        RecordingSMTP.sessions += 1
        write_file(os.path.join(self.spool, f"session-{RecordingSMTP.sessions}.wire"), bytes(self.wire))
        super().connection_lost(error)


class Handler:
    def __init__(self, options):
        self.options = options
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.options.no_ehlo:
            return ["502 5.5.1 EHLO not accepted here"]
        if self.options.no_auth:
            return [r for r in responses if not r[4:].startswith("AUTH")]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.options.refuse_rcpt:
            return "550-5.1.1 no such mailbox\r\n550 5.1.1 try another one"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        if self.options.fail_quit:
            return "554 5.3.0 not letting you go"
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.options.spool, str(self.count))
        login = password = b""
        if isinstance(session.auth_data, LoginPassword):
            login, password = session.auth_data.login, session.auth_data.password
        lines = [b"from: " + envelope.mail_from.encode()]
        lines += [b"to: " + r.encode() for r in envelope.rcpt_tos]
        lines += [b"option: " + o.encode() for o in envelope.mail_options]
        lines += [b"login: " + login, b"password: " + password]
        lines += [b"tls: " + (b"yes" if server._tls_protocol else b"no")]
        write_file(base + ".eml", envelope.original_content)
        write_file(base + ".wire", bytes(server.wire))
        write_file(base + ".envelope", b"\n".join(lines) + b"\n")
        return "250 OK queued as " + str(self.count)


def write_file(path, data):
    # Written aside and renamed, so a reader never sees half a file.
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def make_authenticator(options):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == options.user.encode()
              and auth_data.password == options.password.encode())
        return AuthResult(success=ok, auth_data=auth_data)
    return authenticate


async def silent(reader, writer):
    # Accepts and never greets; holds the connection until the client leaves.
    await reader.read()
    writer.close()


async def main(options):
    loop = asyncio.get_running_loop()
    if options.silent:
        server = await asyncio.start_server(silent, "127.0.0.1", 0)
    else:
        tls = None
        if options.tls_cert:
            tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            tls.load_cert_chain(options.tls_cert, options.tls_key)
        handler = Handler(options)
        authenticator = make_authenticator(options)

        def factory():
            return RecordingSMTP(
                handler, spool=options.spool, loop=loop, hostname="peer.test", tls_context=tls,
                auth_require_tls=options.auth_require_tls, authenticator=authenticator,
                enable_SMTPUTF8=options.smtputf8, auth_exclude_mechanism=["PLAIN"],
                username_challenge=options.username_challenge,
                password_challenge=options.password_challenge)

        server = await loop.create_server(factory, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def parse_options():
    p = argparse.ArgumentParser()
    p.add_argument("--spool", default=".")
    p.add_argument("--user", default="robot@peer.test")
    p.add_argument("--password", default="s3cret pass")
    p.add_argument("--auth-require-tls", action="store_true")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--smtputf8", action="store_true")
    p.add_argument("--no-ehlo", action="store_true")
    p.add_argument("--no-auth", action="store_true")
    p.add_argument("--refuse-rcpt", action="store_true")
    p.add_argument("--fail-quit", action="store_true")
    p.add_argument("--silent", action="store_true")
    p.add_argument("--username-challenge", default="Username:")
    p.add_argument("--password-challenge", default="Password:")
    return p.parse_args()


if __name__ == "__main__":
    logging.basicConfig(level=logging.CRITICAL)
    asyncio.run(main(parse_options()))
