# The Richards operating-system simulation: an idle task, two workers, two
# packet handlers and two devices pass packets through a priority scheduler.
# Nearly every step is a method found a class or two up a task hierarchy
# (Task -> TaskState), with flag reads and writes on the task records.

IDLE, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = range(6)
KIND_DEVICE, KIND_WORK = 0, 1
BUFFER_SIZE = 4


class Packet:
    def __init__(self, link, ident, kind):
        self.link = link
        self.ident = ident
        self.kind = kind
        self.datum = 0
        self.data = [0] * BUFFER_SIZE

    def append_to(self, queue):
        self.link = None
        if queue is None:
            return self
        tail = queue
        while tail.link is not None:
            tail = tail.link
        tail.link = self
        return queue


# What each kind of task keeps between its runs.
class DeviceRecord:
    def __init__(self):
        self.pending = None


class IdleRecord:
    def __init__(self):
        self.control = 1
        self.count = 10000


class HandlerRecord:
    def __init__(self):
        self.work_in = None
        self.device_in = None

    def work_in_add(self, packet):
        self.work_in = packet.append_to(self.work_in)
        return self.work_in

    def device_in_add(self, packet):
        self.device_in = packet.append_to(self.device_in)
        return self.device_in


class WorkerRecord:
    def __init__(self):
        self.destination = HANDLER_A
        self.count = 0


class TaskState:
    def __init__(self):
        self.packet_pending = True
        self.task_waiting = False
        self.task_holding = False

    def packet_pending_state(self):
        self.packet_pending = True
        self.task_waiting = False
        self.task_holding = False
        return self

    def waiting_state(self):
        self.packet_pending = False
        self.task_waiting = True
        self.task_holding = False
        return self

    def running_state(self):
        self.packet_pending = False
        self.task_waiting = False
        self.task_holding = False
        return self

    def waiting_with_packet_state(self):
        self.packet_pending = True
        self.task_waiting = True
        self.task_holding = False
        return self

    def is_packet_pending(self):
        return self.packet_pending

    def is_task_waiting(self):
        return self.task_waiting

    def is_task_holding(self):
        return self.task_holding

    def is_task_holding_or_waiting(self):
        return self.task_holding or (not self.packet_pending and self.task_waiting)

    def is_waiting_with_packet(self):
        return self.packet_pending and self.task_waiting and not self.task_holding


class Kernel:
    def __init__(self):
        self.tasks = [None] * 6
        self.list = None
        self.current = None
        self.current_id = 0
        self.hold_count = 0
        self.queue_count = 0
        self.trace = False


kernel = Kernel()


class Task(TaskState):
    def __init__(self, ident, priority, queue, state, record):
        TaskState.__init__(self)
        self.link = kernel.list
        self.ident = ident
        self.priority = priority
        self.queue = queue
        self.record = record
        self.packet_pending = state.packet_pending
        self.task_waiting = state.task_waiting
        self.task_holding = state.task_holding
        kernel.list = self
        kernel.tasks[ident] = self

    def add_packet(self, packet, old):
        if self.queue is None:
            self.queue = packet
            self.packet_pending = True
            if self.priority > old.priority:
                return self
        else:
            packet.append_to(self.queue)
        return old

    def run_task(self):
        if self.is_waiting_with_packet():
            packet = self.queue
            self.queue = packet.link
            if self.queue is None:
                self.running_state()
            else:
                self.packet_pending_state()
        else:
            packet = None
        return self.fn(packet, self.record)

    def wait_task(self):
        self.task_waiting = True
        return self

    def hold(self):
        kernel.hold_count += 1
        self.task_holding = True
        return self.link

    def release(self, ident):
        task = self.find(ident)
        task.task_holding = False
        return task if task.priority > self.priority else self

    def send(self, packet):
        task = self.find(packet.ident)
        kernel.queue_count += 1
        packet.link = None
        packet.ident = kernel.current_id
        return task.add_packet(packet, self)

    def find(self, ident):
        return kernel.tasks[ident]


class DeviceTask(Task):
    def fn(self, packet, record):
        if packet is None:
            packet = record.pending
            if packet is None:
                return self.wait_task()
            record.pending = None
            return self.send(packet)
        record.pending = packet
        return self.hold()


class HandlerTask(Task):
    def fn(self, packet, record):
        if packet is not None:
            if packet.kind == KIND_WORK:
                record.work_in_add(packet)
            else:
                record.device_in_add(packet)
        work = record.work_in
        if work is None:
            return self.wait_task()
        count = work.datum
        if count >= BUFFER_SIZE:
            record.work_in = work.link
            return self.send(work)
        device = record.device_in
        if device is None:
            return self.wait_task()
        record.device_in = device.link
        device.datum = work.data[count]
        work.datum = count + 1
        return self.send(device)


class IdleTask(Task):
    def fn(self, packet, record):
        record.count -= 1
        if record.count == 0:
            return self.hold()
        if record.control & 1 == 0:
            record.control //= 2
            return self.release(DEVICE_A)
        record.control = (record.control // 2) ^ 0xD008
        return self.release(DEVICE_B)


class WorkTask(Task):
    def fn(self, packet, record):
        if packet is None:
            return self.wait_task()
        record.destination = HANDLER_B if record.destination == HANDLER_A else HANDLER_A
        packet.ident = record.destination
        packet.datum = 0
        for i in range(BUFFER_SIZE):
            record.count += 1
            if record.count > 26:
                record.count = 1
            packet.data[i] = ord("A") + record.count - 1
        return self.send(packet)


def schedule():
    task = kernel.list
    while task is not None:
        if task.is_task_holding_or_waiting():
            task = task.link
        else:
            kernel.current_id = task.ident
            task = task.run_task()


def run(iterations):
    for _ in range(iterations):
        kernel.__init__()
        IdleTask(IDLE, 1, None, TaskState().running_state(), IdleRecord())
        work = Packet(None, 0, KIND_WORK)
        work = Packet(work, 0, KIND_WORK)
        WorkTask(WORKER, 1000, work, TaskState().waiting_with_packet_state(), WorkerRecord())
        work = Packet(None, DEVICE_A, KIND_DEVICE)
        work = Packet(work, DEVICE_A, KIND_DEVICE)
        work = Packet(work, DEVICE_A, KIND_DEVICE)
        HandlerTask(HANDLER_A, 2000, work, TaskState().waiting_with_packet_state(), HandlerRecord())
        work = Packet(None, DEVICE_B, KIND_DEVICE)
        work = Packet(work, DEVICE_B, KIND_DEVICE)
        work = Packet(work, DEVICE_B, KIND_DEVICE)
        HandlerTask(HANDLER_B, 3000, work, TaskState().waiting_with_packet_state(), HandlerRecord())
        DeviceTask(DEVICE_A, 4000, None, TaskState().waiting_state(), DeviceRecord())
        DeviceTask(DEVICE_B, 5000, None, TaskState().waiting_state(), DeviceRecord())
        schedule()
    return kernel.queue_count, kernel.hold_count


print("richards", run(15))
