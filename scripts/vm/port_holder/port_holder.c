// SPDX-License-Identifier: GPL-2.0
/*
 * port_holder - the virtual PC's stand-in for another driver: holds an I/O port region
 * (start=, count=) and, with irq=, a shared handler on that line, so that a check can see how
 * uio_tervo meets ports and a line that are taken, and whether it shares its own line.
 */
#include <linux/interrupt.h>
#include <linux/ioport.h>
#include <linux/module.h>

static unsigned int start;
module_param(start, uint, 0444);
MODULE_PARM_DESC(start, "first port held");
static unsigned int count;
module_param(count, uint, 0444);
MODULE_PARM_DESC(count, "ports held (0: none)");
static int irq = -1;
module_param(irq, int, 0444);
MODULE_PARM_DESC(irq, "line to put a shared handler on (-1: none)");

static struct resource *held;
static int cookie;

static irqreturn_t port_holder_irq(int line, void *dev)
{
	return IRQ_NONE;
}

static int __init port_holder_init(void)
{
	int ret;

	if (count) {
		held = request_region(start, count, "port_holder");
		if (!held)
			return -EBUSY;
	}
	if (irq >= 0) {
		ret = request_irq(irq, port_holder_irq, IRQF_SHARED, "port_holder", &cookie);
		if (ret) {
			if (held)
				release_region(start, count);
			return ret;
		}
	}
	return 0;
}

static void __exit port_holder_exit(void)
{
	if (irq >= 0)
		free_irq(irq, &cookie);
	if (held)
		release_region(start, count);
}

module_init(port_holder_init);
module_exit(port_holder_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Holds a port region and a shared line for the virtual PC's checks");
