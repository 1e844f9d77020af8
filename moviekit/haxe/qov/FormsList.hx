package qov;

using StringTools;

typedef FormEntry = {
	var name:String;
	var transparent:Bool;
	/** True for the form whose movie asked. */
	var isThisForm:Bool;
}

/**
 * The answer of `qov.initforms`: every open form in ascending order of form id (the ids
 * themselves are not in the text), the asking one marked.
 */
class FormsList {
	/** The forms, or null when the text is not a forms list. No forms give the empty list. */
	public static function parse(text:String):Null<Array<FormEntry>> {
		var forms:Array<FormEntry> = [];
		if (text == "")
			return forms;
		if (!text.endsWith(ENTRY_END))
			return null;
		for (entry in text.substr(0, text.length - ENTRY_END.length).split(ENTRY_END)) {
			var fields = entry.split(FIELD_END);
			var marked = fields.length == 3 && fields[2] == "thisForm";
			if (fields.length != 2 && !marked)
				return null;
			if (fields[1] != "standard" && fields[1] != "transparent")
				return null;
			forms.push({name: fields[0], transparent: fields[1] == "transparent", isThisForm: marked});
		}
		return forms;
	}

	static inline var FIELD_END = "<{!z!}>";
	static inline var ENTRY_END = "<{!z!!}>";
}
