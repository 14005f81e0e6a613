/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The interrupt lines a Tervo board's IRQ jumper can select: the ISA bus carries 3-7, 9-12, 14
 * and 15. Lines 0, 1, 8 and 13 belong to the timer, keyboard, clock and coprocessor on the main
 * board, and 2 is the cascade (a board's "2" arrives as 9). Shared with the user-space tests.
 */
#ifndef UIO_TERVO_LINES_H
#define UIO_TERVO_LINES_H

static inline int uio_tervo_jumper_line(int irq)
{
	switch (irq) {
	case 3: case 4: case 5: case 6: case 7:
	case 9: case 10: case 11: case 12:
	case 14: case 15:
		return 1;
	default:
		return 0;
	}
}

#endif
