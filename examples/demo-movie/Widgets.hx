import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFieldType;
import flash.text.TextFormat;

/**
 * The demo's few controls, drawn with the player's own font ("_sans": no device font and no
 * embedded font is assumed, so every text stays readable with the player's built-in one).
 */
class Widgets {
	public static inline var INK = 0x1d2330;
	public static inline var MUTED = 0x5b6475;
	public static inline var ACCENT = 0x2f6fde;
	public static inline var FAILED = 0xb3261e;

	public static function label(parent:Sprite, x:Float, y:Float, size:Int = 13, bold:Bool = false, color:Int = INK):TextField {
		var field = new TextField();
		field.defaultTextFormat = new TextFormat("_sans", size, color, bold);
		field.selectable = false;
		field.autoSize = TextFieldAutoSize.LEFT;
		field.x = x;
		field.y = y;
		parent.addChild(field);
		return field;
	}

	/** A label of fixed width that wraps, for output of unknown length. */
	public static function box(parent:Sprite, x:Float, y:Float, width:Float, height:Float, size:Int = 12):TextField {
		var field = new TextField();
		field.defaultTextFormat = new TextFormat("_typewriter", size, INK);
		field.multiline = true;
		field.wordWrap = true;
		field.x = x;
		field.y = y;
		field.width = width;
		field.height = height;
		field.border = true;
		field.borderColor = 0xc5cad3;
		field.background = true;
		field.backgroundColor = 0xffffff;
		parent.addChild(field);
		return field;
	}

	public static function input(parent:Sprite, x:Float, y:Float, width:Float, text:String):TextField {
		var field = box(parent, x, y, width, 20);
		field.multiline = false;
		field.wordWrap = false;
		field.type = TextFieldType.INPUT;
		field.selectable = true;
		field.text = text;
		return field;
	}

	public static function button(parent:Sprite, x:Float, y:Float, caption:String, onClick:Void->Void):Sprite {
		var button = new Sprite();
		var text = label(button, 8, 3, 13, true, 0xffffff);
		text.text = caption;
		button.graphics.beginFill(ACCENT);
		button.graphics.drawRoundRect(0, 0, text.width + 16, 24, 8, 8);
		button.graphics.endFill();
		button.buttonMode = true;
		button.mouseChildren = false;
		button.x = x;
		button.y = y;
		button.addEventListener(MouseEvent.CLICK, function(_) onClick());
		parent.addChild(button);
		return button;
	}

	/** A horizontal bar, `fraction` (0 to 1) of it filled. */
	public static function bar(parent:Sprite, x:Float, y:Float, width:Float, fraction:Float, color:Int):Sprite {
		var bar = new Sprite();
		bar.graphics.beginFill(0xe3e6eb);
		bar.graphics.drawRect(0, 0, width, 10);
		bar.graphics.endFill();
		bar.graphics.beginFill(color);
		bar.graphics.drawRect(0, 0, width * Math.max(0, Math.min(1, fraction)), 10);
		bar.graphics.endFill();
		bar.x = x;
		bar.y = y;
		parent.addChild(bar);
		return bar;
	}

	public static function heading(parent:Sprite, x:Float, y:Float, text:String):TextField {
		var field = label(parent, x, y, 14, true, MUTED);
		field.text = text;
		return field;
	}
}
