#!/usr/bin/env python3
"""Writes a chime as a 16-bit mono WAV.

  gen-chime.py OUT.wav          the alert chime: two soft bell strokes (E5 then C5)
  gen-chime.py --wakeup OUT.wav the reminders' wake-up sound: three rising strokes (C5, E5, G5)

Both loop while their popup is up, so they end in silence and start without a click.
"""
import math
import struct
import sys
import wave

RATE = 44100
LENGTH = 1.8  # seconds, the last part silent so that the loop breathes
PEAK = 0.55

# (start in seconds, fundamental in Hz, loudness)
STROKES = ((0.0, 659.26, 1.0), (0.32, 523.25, 0.9))
# Partials of a small bell: (ratio to the fundamental, amplitude, decay per second)
PARTIALS = ((1.0, 1.0, 3.0), (2.0, 0.42, 4.4), (3.01, 0.18, 6.2), (4.17, 0.07, 8.5))
ATTACK = 0.006
FADE_START, FADE_END = 1.35, 1.55


def sample(t):
    value = 0.0
    for start, freq, loud in STROKES:
        u = t - start
        if u < 0:
            continue
        attack = min(1.0, u / ATTACK)
        for ratio, amp, decay in PARTIALS:
            value += loud * amp * attack * math.exp(-decay * u) * math.sin(2 * math.pi * freq * ratio * u)
    if t >= FADE_END:
        return 0.0
    if t > FADE_START:
        value *= 0.5 * (1 + math.cos(math.pi * (t - FADE_START) / (FADE_END - FADE_START)))
    return value


WAKEUP_STROKES = ((0.0, 523.25, 0.9), (0.22, 659.26, 0.95), (0.44, 783.99, 1.0))


def main():
    global STROKES
    args = sys.argv[1:]
    if args and args[0] == "--wakeup":
        STROKES = WAKEUP_STROKES
        args = args[1:]
    if len(args) != 1:
        sys.exit("usage: gen-chime.py [--wakeup] OUT.wav")
    sys.argv = [sys.argv[0], args[0]]
    samples = [sample(i / RATE) for i in range(int(LENGTH * RATE))]
    scale = PEAK / max(abs(s) for s in samples)
    with wave.open(sys.argv[1], "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples))


if __name__ == "__main__":
    main()
