// SPDX-License-Identifier: GPL-2.0
/*
 * uio_tervo - the Tervo relay board's ports and change-of-state interrupt
 *
 * The module owns the board's eight ports (0x300-0x307) and offers them as /dev/tervo-ports: a
 * one-byte pread or pwrite at offset 0-7 is an inb or outb at 0x300 + offset, so a program needs
 * no capability to reach the board, only access to the node (which udev gives to the operators'
 * group), and the node reaches no other port.
 *
 * The interrupt (IRQ 5) is a UIO device, /dev/uioN: a read gives the interrupt count, writing 1
 * unmasks the line. The handler only masks the line: the program acknowledges the board and then
 * unmasks it, so an interrupt never reaches it twice and never storms while the board still holds
 * its line.
 */
#include <linux/fs.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>
#include <linux/uio_driver.h>
#include <linux/version.h>

#include "uio_tervo_lines.h"

#define UIO_TERVO_NAME "uio_tervo"
#define UIO_TERVO_PORTS 8
#define UIO_TERVO_MASKED 0
#define TERVO_PORTS_NAME "tervo-ports"

/* The programs address the board at 0x300 only. */
static const unsigned int io = 0x300;

static int irq = 5;
module_param(irq, int, 0444);
MODULE_PARM_DESC(irq, "interrupt line of the board's IRQ jumper (default 5)");

struct uio_tervo {
	struct uio_info info;
	spinlock_t lock;
	unsigned long flags;
};

static irqreturn_t uio_tervo_handler(int line, struct uio_info *info)
{
	struct uio_tervo *board = container_of(info, struct uio_tervo, info);

	spin_lock(&board->lock);
	if (!__test_and_set_bit(UIO_TERVO_MASKED, &board->flags))
		disable_irq_nosync(line);
	spin_unlock(&board->lock);
	return IRQ_HANDLED;
}

static int uio_tervo_irqcontrol(struct uio_info *info, s32 on)
{
	struct uio_tervo *board = container_of(info, struct uio_tervo, info);
	unsigned long flags;

	spin_lock_irqsave(&board->lock, flags);
	if (on) {
		if (__test_and_clear_bit(UIO_TERVO_MASKED, &board->flags))
			enable_irq(info->irq);
	} else {
		if (!__test_and_set_bit(UIO_TERVO_MASKED, &board->flags))
			disable_irq_nosync(info->irq);
	}
	spin_unlock_irqrestore(&board->lock, flags);
	return 0;
}

/*
 * The ports device. An open file can outlive the board's device (unbound from the driver while a
 * program holds it): from then on the ports are no longer ours and every access fails with ENODEV.
 */
static DEFINE_MUTEX(tervo_ports_lock);
static bool tervo_ports_present;

/* The port of a one-byte access at *pos, or a negative errno. */
static long tervo_ports_port(size_t count, loff_t pos)
{
	if (count != 1)
		return -EINVAL;
	if (pos < 0 || pos >= UIO_TERVO_PORTS)
		return -ENXIO;
	return io + pos;
}

static ssize_t tervo_ports_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
	long port = tervo_ports_port(count, *pos);
	u8 value;

	if (port < 0)
		return port;
	mutex_lock(&tervo_ports_lock);
	if (!tervo_ports_present) {
		mutex_unlock(&tervo_ports_lock);
		return -ENODEV;
	}
	value = inb(port);
	mutex_unlock(&tervo_ports_lock);
	if (put_user(value, buf))
		return -EFAULT;
	*pos += 1;
	return 1;
}

static ssize_t tervo_ports_write(struct file *file, const char __user *buf, size_t count,
				 loff_t *pos)
{
	long port = tervo_ports_port(count, *pos);
	u8 value;

	if (port < 0)
		return port;
	if (get_user(value, buf))
		return -EFAULT;
	mutex_lock(&tervo_ports_lock);
	if (!tervo_ports_present) {
		mutex_unlock(&tervo_ports_lock);
		return -ENODEV;
	}
	outb(value, port);
	mutex_unlock(&tervo_ports_lock);
	*pos += 1;
	return 1;
}

/* Positions 0-8: the eight ports, and the end of the window. */
static loff_t tervo_ports_llseek(struct file *file, loff_t offset, int whence)
{
	return fixed_size_llseek(file, offset, whence, UIO_TERVO_PORTS);
}

static const struct file_operations tervo_ports_fops = {
	.owner = THIS_MODULE,
	.read = tervo_ports_read,
	.write = tervo_ports_write,
	.llseek = tervo_ports_llseek,
};

static struct miscdevice tervo_ports_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = TERVO_PORTS_NAME,
	.fops = &tervo_ports_fops,
};

/* Why the probe found no board it could take, for insmod to say. */
static int uio_tervo_probe_error;

static int uio_tervo_probe_board(struct platform_device *pdev);

static int uio_tervo_probe(struct platform_device *pdev)
{
	uio_tervo_probe_error = uio_tervo_probe_board(pdev);
	return uio_tervo_probe_error;
}

static int uio_tervo_probe_board(struct platform_device *pdev)
{
	struct uio_tervo *board;
	int ret;

	if (!devm_request_region(&pdev->dev, io, UIO_TERVO_PORTS, UIO_TERVO_NAME)) {
		dev_err(&pdev->dev, "ports 0x%x-0x%x are in use (see /proc/ioports)\n", io,
			io + UIO_TERVO_PORTS - 1);
		return -EBUSY;
	}
	board = devm_kzalloc(&pdev->dev, sizeof(*board), GFP_KERNEL);
	if (!board)
		return -ENOMEM;
	spin_lock_init(&board->lock);

	board->info.name = UIO_TERVO_NAME;
	board->info.version = "1";
	board->info.port[0].name = "board";
	board->info.port[0].start = io;
	board->info.port[0].size = UIO_TERVO_PORTS;
	board->info.port[0].porttype = UIO_PORT_X86;
	board->info.irq = irq;
	/* An ISA line: edge-triggered and never shared. */
	board->info.irq_flags = 0;
	board->info.handler = uio_tervo_handler;
	board->info.irqcontrol = uio_tervo_irqcontrol;

	ret = uio_register_device(&pdev->dev, &board->info);
	if (ret) {
		dev_err(&pdev->dev, "cannot register the UIO device (IRQ %d busy? see /proc/interrupts): %d\n",
			irq, ret);
		return ret;
	}
	mutex_lock(&tervo_ports_lock);
	tervo_ports_present = true;
	mutex_unlock(&tervo_ports_lock);
	ret = misc_register(&tervo_ports_device);
	if (ret) {
		dev_err(&pdev->dev, "cannot register the ports device /dev/" TERVO_PORTS_NAME ": %d\n",
			ret);
		mutex_lock(&tervo_ports_lock);
		tervo_ports_present = false;
		mutex_unlock(&tervo_ports_lock);
		uio_unregister_device(&board->info);
		return ret;
	}
	platform_set_drvdata(pdev, board);
	dev_info(&pdev->dev, "ports 0x%x-0x%x, IRQ %d\n", io, io + UIO_TERVO_PORTS - 1, irq);
	return 0;
}

static void uio_tervo_unregister(struct platform_device *pdev)
{
	struct uio_tervo *board = platform_get_drvdata(pdev);

	misc_deregister(&tervo_ports_device);
	/* A file still open reaches no port once the region goes back. */
	mutex_lock(&tervo_ports_lock);
	tervo_ports_present = false;
	mutex_unlock(&tervo_ports_lock);
	uio_unregister_device(&board->info);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 11, 0)
static void uio_tervo_remove(struct platform_device *pdev)
{
	uio_tervo_unregister(pdev);
}
#else
static int uio_tervo_remove(struct platform_device *pdev)
{
	uio_tervo_unregister(pdev);
	return 0;
}
#endif

static struct platform_driver uio_tervo_driver = {
	.probe = uio_tervo_probe,
	.remove = uio_tervo_remove,
	.driver = {
		.name = UIO_TERVO_NAME,
		/* init looks at the probe's result straight after registering the device */
		.probe_type = PROBE_FORCE_SYNCHRONOUS,
	},
};

/* An ISA board announces nothing: the module stands for it with a platform device. */
static struct platform_device *uio_tervo_device;

static int __init uio_tervo_init(void)
{
	int ret;

	if (!uio_tervo_jumper_line(irq)) {
		pr_err(UIO_TERVO_NAME ": irq=%d is no line a board jumper can select (3-7, 9-12, 14, 15)\n",
		       irq);
		return -EINVAL;
	}
	ret = platform_driver_register(&uio_tervo_driver);
	if (ret)
		return ret;
	uio_tervo_device = platform_device_register_simple(UIO_TERVO_NAME, PLATFORM_DEVID_NONE,
							   NULL, 0);
	if (IS_ERR(uio_tervo_device)) {
		platform_driver_unregister(&uio_tervo_driver);
		return PTR_ERR(uio_tervo_device);
	}
	/*
	 * The probe ran just now; a module that found no board should not stay loaded, and says why
	 * (EBUSY: the ports or the line are taken).
	 */
	if (!platform_get_drvdata(uio_tervo_device)) {
		platform_device_unregister(uio_tervo_device);
		platform_driver_unregister(&uio_tervo_driver);
		return uio_tervo_probe_error ? uio_tervo_probe_error : -ENODEV;
	}
	return 0;
}

static void __exit uio_tervo_exit(void)
{
	platform_device_unregister(uio_tervo_device);
	platform_driver_unregister(&uio_tervo_driver);
}

module_init(uio_tervo_init);
module_exit(uio_tervo_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Tervo relay board: its ports as /dev/tervo-ports, its change-of-state interrupt as a UIO device");
