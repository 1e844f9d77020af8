package qov;

typedef Resolution = {
	var width:Int;
	var height:Int;
	var bits:Int;
}

/** The typed readings of the System commands' answers; null where the shape does not fit. */
class SystemResults {
	/** `[width,height,bits]`. */
	public static function resolution(answer:String):Reply<Resolution> {
		return new Reply(answer, toResolution(Answer.decode(answer)));
	}

	/** `[[w,h,bits],...]`; the empty array (no display) is an empty list. */
	public static function modes(answer:String):Reply<Array<Resolution>> {
		var modes:Null<Array<Resolution>> = switch (Answer.decode(answer)) {
			case VArray(elements):
				var list = [for (e in elements) toResolution(e)];
				list.indexOf(null) < 0 ? list : null;
			default: null;
		}
		return new Reply(answer, modes);
	}

	/** A bare whole number (volumes, counts, the packed volume). */
	public static function integer(answer:String):Reply<Int> {
		return new Reply(answer, switch (Answer.decode(answer)) {
			case VNumber(n) if (n == Math.ffloor(n) && Math.abs(n) < 2147483648.0): Std.int(n);
			default: null;
		});
	}

	/** A bare number that may exceed 32 bits (space in KiB). */
	public static function number(answer:String):Reply<Float> {
		return new Reply(answer, switch (Answer.decode(answer)) {
			case VNumber(n): n;
			default: null;
		});
	}

	/** A string between quotes. */
	public static function string(answer:String):Reply<String> {
		return new Reply(answer, switch (Answer.decode(answer)) {
			case VString(s): s;
			default: null;
		});
	}

	static function toResolution(value:Value):Null<Resolution> {
		return switch (value) {
			case VArray([VNumber(w), VNumber(h), VNumber(b)]): {width: Std.int(w), height: Std.int(h), bits: Std.int(b)};
			default: null;
		}
	}
}
