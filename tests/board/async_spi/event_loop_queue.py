# board: file /asyncio/__init__.py
# board: file /asyncio/core.py
# A stand-in for the asyncio library's core: the current task and the I/O
# queue that awaitables put themselves on.
cur_task = None


class IOQueue:
    def __init__(self):
        self.queued = []

    def _enqueue(self, s, idx):
        self.queued.append((type(s).__name__, idx))


_io_queue = IOQueue()
# board: file /code.py
# An awaitable that has to wait puts itself on the event loop's I/O queue
# for reading, but only while a task runs; the loop polls it as a stream,
# which reads ready once the transfer has ended.
import async_spi
import select
from microcontroller import pin

import asyncio.core as core

spi = async_spi.SPI(pin.P_10, MOSI=pin.P_11)
grant = spi.lock.__aenter__()
try:
    grant.send(None)
except StopIteration:
    print("lock taken")

transfer = spi.write(bytes(32))
print(transfer.send(None), core._io_queue.queued)   # no current task: not queued
core.cur_task = "a task"
print(transfer.send(None), core._io_queue.queued)
poller = select.poll()
poller.register(transfer, select.POLLIN)
print(poller.poll(0))
events = poller.poll(1000)
print(len(events), events[0][0] is transfer, events[0][1] == select.POLLIN)
try:
    transfer.send(None)
except StopIteration as e:
    print("done", e.args)
print(poller.poll(0) == [(transfer, select.POLLIN)])
