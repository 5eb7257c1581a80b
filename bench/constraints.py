# An object-heavy constraint solver: Sudoku puzzles solved by propagation
# and backtracking over Cell and Unit objects, with many small method calls
# and attribute reads and writes on instances.


class Cell:
    def __init__(self, index):
        self.index = index
        self.row = index // 9
        self.col = index % 9
        self.value = 0
        self.units = []
        self.peers = []

    def is_set(self):
        return self.value != 0

    def candidates(self):
        used = 0
        for peer in self.peers:
            if peer.value:
                used |= 1 << peer.value
        return [v for v in range(1, 10) if not used & (1 << v)]


class Unit:
    def __init__(self, cells):
        self.cells = cells

    def missing(self):
        present = 0
        for cell in self.cells:
            present |= 1 << cell.value
        return [v for v in range(1, 10) if not present & (1 << v)]

    def places_for(self, value):
        return [cell for cell in self.cells if not cell.is_set() and value in cell.candidates()]


class Board:
    def __init__(self, text):
        self.cells = [Cell(i) for i in range(81)]
        self.units = []
        for r in range(9):
            self.units.append(Unit([self.cells[r * 9 + c] for c in range(9)]))
        for c in range(9):
            self.units.append(Unit([self.cells[r * 9 + c] for r in range(9)]))
        for b in range(9):
            r0, c0 = b // 3 * 3, b % 3 * 3
            self.units.append(Unit([self.cells[(r0 + r) * 9 + c0 + c] for r in range(3) for c in range(3)]))
        for unit in self.units:
            for cell in unit.cells:
                cell.units.append(unit)
        for cell in self.cells:
            seen = set()
            for unit in cell.units:
                for other in unit.cells:
                    if other is not cell and other.index not in seen:
                        seen.add(other.index)
                        cell.peers.append(other)
        for i, ch in enumerate(text):
            if ch != ".":
                self.cells[i].value = int(ch)
        self.trail = []
        self.steps = 0

    def assign(self, cell, value):
        cell.value = value
        self.trail.append(cell)
        self.steps += 1

    def undo(self, mark):
        while len(self.trail) > mark:
            self.trail.pop().value = 0

    def propagate(self):
        changed = True
        while changed:
            changed = False
            for cell in self.cells:
                if cell.is_set():
                    continue
                options = cell.candidates()
                if not options:
                    return False
                if len(options) == 1:
                    self.assign(cell, options[0])
                    changed = True
            for unit in self.units:
                for value in unit.missing():
                    places = unit.places_for(value)
                    if not places:
                        return False
                    if len(places) == 1:
                        self.assign(places[0], value)
                        changed = True
        return True

    def solve(self):
        if not self.propagate():
            return False
        best = None
        best_options = None
        for cell in self.cells:
            if not cell.is_set():
                options = cell.candidates()
                if best is None or len(options) < len(best_options):
                    best, best_options = cell, options
        if best is None:
            return True
        for value in best_options:
            mark = len(self.trail)
            self.assign(best, value)
            if self.solve():
                return True
            self.undo(mark)
        return False

    def text(self):
        return "".join(str(cell.value) for cell in self.cells)


PUZZLES = [
    "4.....8.5.3..........7......2.....6.....8.4......1.......6.3.7.5..2.....1.4......",
    "52...6.........7.13...........4..8..6......5...........418.........3..2...87.....",
    "6.....8.3.4.7.................5.4.7.3..2.....1.6.......2.....5.....8.6......1....",
    "....14....3....2...7..........9...3.6.1.............8.2.....1.4....5.6.....7.8...",
]

total_steps = 0
checksum = 0
for puzzle in PUZZLES:
    board = Board(puzzle)
    solved = board.solve()
    text = board.text()
    total_steps += board.steps
    checksum = (checksum * 31 + sum(int(ch) * (i + 1) for i, ch in enumerate(text))) % 1000000007
    print(solved, text[:18], board.steps)
print("steps", total_steps, "checksum", checksum)
