// The interrupt controller: 32 lines, each with a handler, a priority, an
// enable bit and a pending bit.  Handlers run on the simulated CPU in
// interrupt context, one at a time (no nesting), and only where the running
// code lets interrupts in (see kernel.h).
#include "platform/src/kernel_private.h"
#include "platform/tracing.h"

namespace {

struct irq_line {
    nsi_isr_t isr;
    const void *arg;
    unsigned int prio;
    bool enabled;
    // Taken also while the running code keeps interrupts out (a watchdog's
    // reset, which no critical section holds off).
    bool unmaskable;
};

irq_line lines[NSI_IRQ_LINES];
uint32_t pending;

// The deliverable line of highest priority (lowest number, then lowest
// line), or -1.
int next_line(bool unmaskable_only) {
    int best = -1;
    // Only the pending lines are visited: most calls find none.
    for (uint32_t left = pending; left != 0; left &= left - 1) {
        int irq = __builtin_ctz(left);
        const irq_line &line = lines[irq];
        if (line.enabled && line.isr != nullptr && (line.unmaskable || !unmaskable_only) &&
            (best < 0 || line.prio < lines[best].prio)) {
            best = irq;
        }
    }
    return best;
}

} // namespace

void posix_isr_declare(unsigned int irq, int flags, nsi_isr_t isr, const void *arg) {
    if (irq >= NSI_IRQ_LINES) {
        nsi_print_error_and_exit("interrupt line %u does not exist", irq);
    }
    lines[irq].isr = isr;
    lines[irq].arg = arg;
    lines[irq].enabled = false;
}

void posix_irq_priority_set(unsigned int irq, unsigned int prio, uint32_t flags) {
    if (irq < NSI_IRQ_LINES) {
        lines[irq].prio = prio;
    }
}

void posix_irq_unmaskable(unsigned int irq) {
    if (irq < NSI_IRQ_LINES) {
        lines[irq].unmaskable = true;
    }
}

void irq_enable(unsigned int irq) {
    if (irq < NSI_IRQ_LINES) {
        lines[irq].enabled = true;
        if (pending & (1u << irq)) {
            z_preempt_point();
        }
    }
}

void irq_disable(unsigned int irq) {
    if (irq < NSI_IRQ_LINES) {
        lines[irq].enabled = false;
    }
}

int irq_is_enabled(unsigned int irq) {
    return irq < NSI_IRQ_LINES && lines[irq].enabled;
}

void hw_irq_ctrl_set_irq(unsigned int irq) {
    if (irq >= NSI_IRQ_LINES) {
        return;
    }
    pending |= 1u << irq;
    // From a thread that lets interrupts in, the interrupt is taken at once.
    if (!z_in_isr && !z_in_hw_event && !z_in_kernel && z_current != &z_idle_thread &&
        (!z_current->irq_locked || lines[irq].unmaskable)) {
        z_irq_deliver(z_current->irq_locked != 0);
        z_reschedule();
    }
}

void hw_irq_ctrl_clear_irq(unsigned int irq) {
    if (irq < NSI_IRQ_LINES) {
        pending &= ~(1u << irq);
    }
}

bool z_irq_deliver(bool unmaskable_only) {
    if (z_in_isr) {
        return false;
    }
    bool ran = false;
    for (int irq = next_line(unmaskable_only); irq >= 0; irq = next_line(unmaskable_only)) {
        pending &= ~(1u << irq);
        z_in_isr = true;
        sys_trace_isr_enter();
        lines[irq].isr(lines[irq].arg);
        sys_trace_isr_exit();
        z_in_isr = false;
        ran = true;
    }
    return ran;
}
