# An object-heavy task scheduler: tasks of several classes pass packets to
# each other through a queue; every step is a polymorphic method call with
# reads and writes of instance and class attributes, and every packet a new
# object built through a chain of __init__ calls.


class Packet:
    def __init__(self, link, dest, kind):
        self.link = link
        self.dest = dest
        self.kind = kind
        self.datum = 0
        self.data = [0, 0, 0, 0]

    def append_to(self, queue):
        self.link = None
        if queue is None:
            return self
        tail = queue
        while tail.link is not None:
            tail = tail.link
        tail.link = self
        return queue


class Task:
    priority_base = 0

    def __init__(self, ident, priority, scheduler):
        self.ident = ident
        self.priority = priority + self.priority_base
        self.scheduler = scheduler
        self.queue = None
        self.held = False
        self.count = 0

    def ready(self):
        return not self.held and self.queue is not None

    def take(self):
        packet = self.queue
        self.queue = packet.link
        return packet

    def send(self, packet, dest):
        target = self.scheduler.tasks[dest]
        target.queue = packet.append_to(target.queue)
        packet.dest = dest
        self.count += 1

    def step(self):
        raise NotImplementedError


class Producer(Task):
    priority_base = -10

    def __init__(self, ident, priority, scheduler, targets):
        super().__init__(ident, priority, scheduler)
        self.targets = targets
        self.serial = 0

    def ready(self):
        return not self.held

    def step(self):
        self.serial += 1
        kind = self.serial % 3
        packet = Packet(None, 0, kind)
        packet.datum = self.serial
        self.send(packet, self.targets[self.serial % len(self.targets)])


class Worker(Task):
    def __init__(self, ident, priority, scheduler, sink):
        super().__init__(ident, priority, scheduler)
        self.sink = sink
        self.total = 0

    def step(self):
        packet = self.take()
        for i in range(4):
            packet.data[i] = (packet.datum + i * self.ident) & 255
        self.total += packet.data[packet.kind]
        self.send(packet, self.sink)


class Sink(Task):
    priority_base = 20

    def __init__(self, ident, priority, scheduler):
        super().__init__(ident, priority, scheduler)
        self.received = 0
        self.checksum = 0

    def step(self):
        packet = self.take()
        self.received += 1
        self.checksum = (self.checksum * 7 + sum(packet.data) + packet.kind) % 1000003


class Scheduler:
    def __init__(self):
        self.tasks = {}
        self.order = []

    def add(self, task):
        self.tasks[task.ident] = task
        self.order.append(task)
        self.order.sort(key=lambda t: -t.priority)

    def run(self, steps):
        done = 0
        while done < steps:
            for task in self.order:
                if task.ready():
                    task.step()
                    done += 1
                    break
        return done


def simulate(steps):
    scheduler = Scheduler()
    sink = Sink(1, 0, scheduler)
    scheduler.add(sink)
    for i in range(4):
        scheduler.add(Worker(2 + i, 3 + i, scheduler, 1))
    scheduler.add(Producer(10, 0, scheduler, [2, 3, 4, 5]))
    scheduler.run(steps)
    workers = [t.total for t in scheduler.order if isinstance(t, Worker)]
    return sink.received, sink.checksum, workers, sum(t.count for t in scheduler.order)


print(simulate(300000))
