package qov;

using StringTools;

typedef RuntimeProperty = {
	var name:String;
	var type:String;
	var access:String;
	/** null for a property written without a value field (most of @Forms). */
	var value:Null<String>;
}

typedef RuntimeClass = {
	var name:String;
	var properties:Array<RuntimeProperty>;
}

/**
 * The answer of `qov.initialise`: the classes of the movie-side runtime with their properties,
 * the extension modules present, and the values a movie cannot find out by itself.
 *
 * Folders end with "/"; a folder the host could not find is "/" alone, a value it could not
 * read is empty. The screen is 0 x 0 on a host without a display.
 */
class RuntimeDescription {
	/** Every class entry in the order of the text, the extension classes included. */
	public var classes(default, null):Array<RuntimeClass>;

	/** The extension modules present, by module name ("qov.Extensions.Hello"), in name order. */
	public var extensions(default, null):Array<String>;

	public var applicationFolder(default, null):String;
	public var resourceFolder(default, null):String;
	public var tempFolder(default, null):String;
	public var bundleName(default, null):String;
	public var screenWidth(default, null):Int;
	public var screenHeight(default, null):Int;
	public var systemVersion(default, null):String;
	public var fontsFolder(default, null):String;
	public var desktopFolder(default, null):String;
	public var preferencesFolder(default, null):String;

	/**
	 * The description in `text`, or null when the text is not one: it must be a sequence of
	 * class entries beginning with the Extensions class. The empty answer (a host without the
	 * handler) is null too.
	 */
	public static function parse(text:String):Null<RuntimeDescription> {
		if (!text.startsWith("Extensions" + CLASS_NAME_END) || !text.endsWith(CLASS_END))
			return null;
		var classes:Array<RuntimeClass> = [];
		var entries = text.substr(0, text.length - CLASS_END.length).split(CLASS_END);
		for (entry in entries) {
			var nameEnd = entry.indexOf(CLASS_NAME_END);
			if (nameEnd < 0) {
				classes.push({name: entry, properties: []});
				continue;
			}
			var properties:Array<RuntimeProperty> = [];
			var body = entry.substr(nameEnd + CLASS_NAME_END.length);
			if (body != "") {
				if (!body.endsWith(PROPERTY_END))
					return null;
				for (property in body.substr(0, body.length - PROPERTY_END.length).split(PROPERTY_END)) {
					var fields = property.split(FIELD);
					if (fields.length != 3 && fields.length != 4)
						return null;
					properties.push({
						name: fields[0],
						type: fields[1],
						access: fields[2],
						value: fields.length == 4 ? fields[3] : null
					});
				}
			}
			classes.push({name: entry.substr(0, nameEnd), properties: properties});
		}
		return new RuntimeDescription(classes);
	}

	/** The value of a property, or null when the class or the property (or its value) is missing. */
	public function property(className:String, propertyName:String):Null<String> {
		for (c in classes)
			if (c.name == className)
				for (p in c.properties)
					if (p.name == propertyName)
						return p.value;
		return null;
	}

	function new(classes:Array<RuntimeClass>) {
		this.classes = classes;
		extensions = [
			for (c in classes)
				if (c.name.startsWith("Extensions."))
					"qov." + c.name
		];
		applicationFolder = text("Application", "path");
		resourceFolder = text("Application", "resourcePath");
		tempFolder = text("Application", "tempPath");
		bundleName = text("Application", "filename");
		screenWidth = number("System", "screenWidth");
		screenHeight = number("System", "screenHeight");
		systemVersion = text("System", "macVerString");
		fontsFolder = text("System.Paths", "fonts");
		desktopFolder = text("System.Paths", "desktop");
		preferencesFolder = text("System.Paths", "preferences");
	}

	function text(className:String, propertyName:String):String {
		var value = property(className, propertyName);
		return value == null ? "" : value;
	}

	function number(className:String, propertyName:String):Int {
		var value = Std.parseInt(text(className, propertyName));
		return value == null ? 0 : value;
	}

	static inline var FIELD = "<{z}>";
	static inline var PROPERTY_END = "<{!z!}>";
	static inline var CLASS_NAME_END = "<{!!z!!}>";
	static inline var CLASS_END = "<{!z!!}>";
}
