# A small event loop over the native task queue, for the tests: tasks,
# sleeps, awaiting and cancelling tasks, and an I/O queue polled with
# select.poll.  It keeps the shape of the event loops programs bring on the
# drive, without their extras.
from _asyncio import TaskQueue, Task
import select

TICKS_MAX = (1 << 29) - 1


class CancelledError(BaseException):
    pass


cur_task = None
_task_queue = TaskQueue()

# The native queue stamps a push without key with the current tick; a probe
# task reads the clock that way.
_clock = TaskQueue()
_probe = Task(None)


def ticks():
    _clock.push(_probe)
    now = _probe.ph_key
    _clock.pop()
    return now


def ticks_add(t, delta):
    return (t + delta) & TICKS_MAX


def ticks_diff(t1, t0):
    return ((t1 - t0 + (1 << 28)) & TICKS_MAX) - (1 << 28)


class _Sleep:
    # Pushes the current task at its deadline on the first step, ends on the
    # second.
    def __init__(self, deadline):
        self.deadline = deadline
        self.started = False

    def __iter__(self):
        return self

    __await__ = __iter__

    def __next__(self):
        if self.started:
            raise StopIteration
        self.started = True
        _task_queue.push(cur_task, self.deadline)
        return None


def sleep_ms(ms):
    return _Sleep(ticks_add(ticks(), ms))


# A sleep to a tick taken earlier: tasks started at different moments keep
# the order of their deadlines, however late the host lets each one start.
def sleep_until(deadline):
    return _Sleep(deadline)


class _IOQueue:
    def __init__(self):
        self.poller = select.poll()
        self.map = {}  # id(stream): [reader task, stream]

    def queue_read(self, s):
        self.map[id(s)] = [cur_task, s]
        self.poller.register(s, select.POLLIN)
        cur_task.data = self

    def remove(self, task):
        for k, entry in list(self.map.items()):
            if entry[0] is task:
                del self.map[k]
                self.poller.unregister(entry[1])

    def wait_io_event(self, dt):
        for s, ev in self.poller.ipoll(dt, 1):
            entry = self.map.pop(id(s))
            self.poller.unregister(s)
            _task_queue.push(entry[0])


_io_queue = _IOQueue()


class _ReadWait:
    def __init__(self, s):
        self.s = s
        self.started = False

    def __iter__(self):
        return self

    __await__ = __iter__

    def __next__(self):
        if self.started:
            raise StopIteration
        self.started = True
        _io_queue.queue_read(self.s)
        return None


def wait_readable(s):
    return _ReadWait(s)


def create_task(coro):
    t = Task(coro, globals())
    _task_queue.push(t)
    return t


def run_until_complete(main_task=None):
    global cur_task
    while True:
        # Wait until a task is due or I/O wakes one.
        dt = 1
        while dt > 0:
            dt = -1
            t = _task_queue.peek()
            if t:
                dt = max(0, ticks_diff(t.ph_key, ticks()))
            elif not _io_queue.map:
                cur_task = None
                return
            _io_queue.wait_io_event(dt)
        t = _task_queue.pop()
        cur_task = t
        try:
            exc = t.data
            if not exc:
                t.coro.send(None)
            else:
                t.data = None
                t.coro.throw(exc)
        except (CancelledError, StopIteration, Exception) as er:
            # The task ended: wake what waits on it and keep its outcome.
            if t is main_task:
                cur_task = None
                if isinstance(er, StopIteration):
                    return er.value
                raise er
            waiting = False
            if t.state is True:
                t.state = None
            elif t.state:
                while t.state.peek():
                    _task_queue.push(t.state.pop())
                    waiting = True
                t.state = False
            t.data = er
            if not waiting and not isinstance(er, (CancelledError, StopIteration)):
                print("task raised:", repr(er))


def run(coro):
    return run_until_complete(create_task(coro))
