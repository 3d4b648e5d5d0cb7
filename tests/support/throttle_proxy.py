#!/usr/bin/python3
# A TCP proxy on loopback that passes each direction at most RATE bytes per
# second, RATE read again from a file every 0.1 s (0: nothing passes, a remote
# that froze). Prints its port on the first line.
#   throttle_proxy.py TARGET_PORT RATE_FILE
import asyncio
import sys

target_port = int(sys.argv[1])
rate_file = sys.argv[2]
rate = 0


def read_rate():
    global rate
    try:
        with open(rate_file) as f:
            rate = int(f.read().strip() or "0")
    except (OSError, ValueError):
        pass


async def watch_rate():
    while True:
        read_rate()
        await asyncio.sleep(0.1)


async def pump(reader, writer):
    try:
        while True:
            while rate <= 0:
                await asyncio.sleep(0.1)
            piece = max(1, rate // 10)
            data = await reader.read(piece)
            if not data:
                break
            writer.write(data)
            await writer.drain()
            await asyncio.sleep(len(data) / max(rate, 1))
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except OSError:
            pass


async def serve(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer))


async def main():
    read_rate()
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    asyncio.get_running_loop().create_task(watch_rate())
    async with server:
        await server.serve_forever()


asyncio.run(main())
