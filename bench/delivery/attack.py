#!/usr/bin/env python3
"""The download server under attack, through the real program on loopback.

Starts `velmora --headless` on a fresh data folder, gives it one delivery of a 64 MiB
file, and runs each attack in turn while "/health" is asked ten times a second on a
fresh connection. Prints one Markdown row per attack: /health latency (median and
worst), failed probes, and the program's resident memory (idle and the highest seen).

    bench/delivery/attack.py build/velmora            # the whole table, about 2 minutes
    bench/delivery/attack.py build/velmora slowloris  # one attack

Every loop is bounded by its duration; the program is ended with SIGTERM at the end.
"""
import asyncio
import base64
import hashlib
import hmac
import os
import resource
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HOST = "127.0.0.1"


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def sign(secret, payload):
    body = base64.urlsafe_b64encode(payload.encode()).decode().rstrip("=")
    mac = hmac.new(secret.encode(), payload.encode(), hashlib.sha256).hexdigest()
    return f"{body}:{mac}"


class Program:
    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="velmora-attack-")
        self.port = free_port()
        env = dict(os.environ, XDG_DATA_HOME=self.dir)
        self.proc = subprocess.Popen([binary, "--headless", f"--download-port={self.port}"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if probe_once(self.port, 1.0)[0]:
                break
            time.sleep(0.05)
        self.file_path = self.make_delivery()

    def make_delivery(self):
        db = os.path.join(self.dir, "Velmora", "velmora.db")
        for _ in range(100):
            try:
                conn = sqlite3.connect(db, timeout=10)
                secret = conn.execute("SELECT value FROM settings WHERE key = 'download_secret'").fetchone()
                if secret:
                    break
            except sqlite3.Error:
                pass
            time.sleep(0.1)
        self.secret = secret[0]
        media = os.path.join(self.dir, "IMG_0001.jpg")
        with open(media, "wb") as f:
            f.write(os.urandom(64 << 20))
        conn.execute("INSERT INTO weddings (id, date, venue, email_primary, phone_primary) "
                     "VALUES ('w1', '2026-06-24', 'Salon', 'm@example.test', '05320000000')")
        conn.execute("INSERT INTO deliveries (id, wedding_id, status, packaging, zip_path, zip_size, file_count, created_at, channel) "
                     "VALUES ('d1', 'w1', 'sent', 'direct', ?, ?, 1, '2026-06-24T10:00:00Z', 'email')", (media, 64 << 20))
        conn.commit()
        conn.close()
        token = sign(self.secret, f"d1:{int(time.time()) + 86400}")
        self.file_url = "/indir/dosya?t=" + urllib.parse.quote(token, safe="")
        return media

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)  # the program's own clean stop
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def probe_once(port, timeout):
    start = time.monotonic()
    try:
        with socket.create_connection((HOST, port), timeout=timeout) as s:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while not data.endswith(b"Velmora OK"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            return data.endswith(b"Velmora OK"), time.monotonic() - start
    except OSError:
        return False, time.monotonic() - start


async def watch(program, seconds, samples):
    end = time.monotonic() + seconds
    loop = asyncio.get_running_loop()
    while time.monotonic() < end:
        ok, took = await loop.run_in_executor(None, probe_once, program.port, 2.0)
        samples["lat"].append(took * 1000 if ok else None)
        samples["rss"].append(rss_mib(program.proc.pid))
        await asyncio.sleep(0.1)


async def open_conn(port):
    try:
        return await asyncio.wait_for(asyncio.open_connection(HOST, port), 5)
    except (OSError, asyncio.TimeoutError):
        return None


async def header_flood(program, seconds, stats):
    """20 connections pushing header lines as fast as the server takes them (63 MB each)."""
    line = b"X-Flood: " + b"a" * 1000 + b"\r\n"
    end = time.monotonic() + seconds

    async def one():
        while time.monotonic() < end:
            c = await open_conn(program.port)
            if not c:
                continue
            r, w = c
            sent = 0
            try:
                w.write(b"GET /health HTTP/1.1\r\nHost: x\r\n")
                while sent < 63 << 20 and time.monotonic() < end:
                    w.write(line * 64)
                    await asyncio.wait_for(w.drain(), 2)
                    sent += len(line) * 64
            except (OSError, asyncio.TimeoutError):
                pass
            stats["refused"] = stats.get("refused", 0) + 1
            w.close()
    await asyncio.gather(*(one() for _ in range(20)))


async def slowloris(program, seconds, stats):
    """600 connections sending one header line every 10 s."""
    end = time.monotonic() + seconds

    async def one():
        while time.monotonic() < end:
            c = await open_conn(program.port)
            if not c:
                await asyncio.sleep(1)
                continue
            r, w = c
            try:
                w.write(b"GET /health HTTP/1.1\r\nHost: x\r\n")
                while time.monotonic() < end:
                    await asyncio.sleep(10)
                    w.write(b"X-Slow: 1\r\n")
                    await w.drain()
                    if r.at_eof():
                        break
            except OSError:
                stats["cut"] = stats.get("cut", 0) + 1
            w.close()
    await asyncio.gather(*(one() for _ in range(600)))


async def idle(program, seconds, stats):
    """2,000 connections that send nothing."""
    conns = await asyncio.gather(*(open_conn(program.port) for _ in range(2000)))
    stats["open"] = sum(1 for c in conns if c)
    await asyncio.sleep(seconds)
    for c in conns:
        if c:
            c[1].close()


async def ranges(program, seconds, stats):
    """200 connections asking 1 MiB ranges at random offsets, kept alive."""
    end = time.monotonic() + seconds
    size = os.path.getsize(program.file_path)

    async def one(seed):
        c = await open_conn(program.port)
        if not c:
            return
        r, w = c
        import random
        rnd = random.Random(seed)
        try:
            while time.monotonic() < end:
                first = rnd.randrange(0, size - (1 << 20))
                w.write(f"GET {program.file_url} HTTP/1.1\r\nHost: x\r\nRange: bytes={first}-{first + (1 << 20) - 1}\r\n\r\n".encode())
                head = await asyncio.wait_for(r.readuntil(b"\r\n\r\n"), 10)
                length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
                await asyncio.wait_for(r.readexactly(length), 30)
                key = "206" if head.startswith(b"HTTP/1.1 206") else "other"
                stats[key] = stats.get(key, 0) + 1
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, IndexError):
            stats["errors"] = stats.get("errors", 0) + 1
        w.close()
    await asyncio.gather(*(one(i) for i in range(200)))


async def burst(program, seconds, stats):
    """200 new connections at once asking /health, once a second."""
    end = time.monotonic() + seconds
    loop = asyncio.get_running_loop()
    worst = 0.0
    while time.monotonic() < end:
        start = time.monotonic()
        results = await asyncio.gather(*(loop.run_in_executor(None, probe_once, program.port, 5.0) for _ in range(200)))
        worst = max(worst, time.monotonic() - start)
        stats["answered"] = stats.get("answered", 0) + sum(1 for ok, _ in results if ok)
        stats["asked"] = stats.get("asked", 0) + 200
        await asyncio.sleep(max(0, 1 - (time.monotonic() - start)))
    stats["worst_burst_ms"] = round(worst * 1000)


ATTACKS = {
    "header-flood": (header_flood, 12, "header flood: 20 connections × 63 MB of header lines"),
    "slowloris": (slowloris, 25, "slowloris: 600 connections, a header line every 10 s"),
    "idle": (idle, 12, "2,000 idle connections"),
    "ranges": (ranges, 12, "200 concurrent 1 MiB ranges"),
    "burst": (burst, 8, "bursts of 200 new connections"),
}


async def run(binary, names):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    program = Program(binary)
    try:
        idle_rss = rss_mib(program.proc.pid)
        print(f"| attack | /health p50 ms | /health max ms | probes failed | RSS idle MiB | RSS max MiB | notes |")
        print(f"|---|---|---|---|---|---|---|")
        for name in names:
            attack, seconds, title = ATTACKS[name]
            samples = {"lat": [], "rss": []}
            stats = {}
            await asyncio.gather(attack(program, seconds, stats), watch(program, seconds, samples))
            answered = [x for x in samples["lat"] if x is not None]
            failed = len(samples["lat"]) - len(answered)
            p50 = statistics.median(answered) if answered else float("nan")
            worst = max(answered) if answered else float("nan")
            notes = ", ".join(f"{k}={v}" for k, v in sorted(stats.items()))
            print(f"| {title} | {p50:.1f} | {worst:.1f} | {failed}/{len(samples['lat'])} | {idle_rss:.0f} | "
                  f"{max(samples['rss']):.0f} | {notes} |", flush=True)
            await asyncio.sleep(2)
    finally:
        program.stop()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    asyncio.run(run(sys.argv[1], sys.argv[2:] or list(ATTACKS)))
