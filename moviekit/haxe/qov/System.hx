package qov;

/**
 * Typed calls of the `qov.System` commands, one per row of `SystemTable`, for example
 * `System.getResolution().value.width` or `System.setWaveVolume(0x01000100)`.
 * A command that needs an argument answers the empty text without it; the commands that change
 * something do not report whether the change took effect.
 */
@:build(qov.SystemTable.build())
class System {}
