/*
 * Builds a registry of dialog form classes from compact text rows. Each row names a class, its
 * parent, the widget it becomes and the properties it declares itself. On first use the rows are
 * parsed once into linked TClassInfo records, and each parent pointer is resolved by name.
 * Property lookups then walk the parent chain from the most derived class upward, so a redeclared
 * property hides its ancestor's version. Lookups from outside are limited to the registered class
 * names, and enumeration identifiers come from a separate fixed map.
 */
#include "wizard/controls/class_table.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "platform/text/text.h"

namespace qov::wizard {

namespace {

using platform::AsciiEqualsIgnoringCase;

// One row of the class table. Parent must name a row that appears earlier in kSpecs, because
// parents are resolved while the rows are still being added.
struct ClassSpec {
  const char* Name;
  // Null only for the root row; a name that matches no earlier row also ends up as a null parent.
  const char* Parent;
  TWidgetKind Widget;
  // "Name:K[=Default][@Type]" separated by ";". K: I integer, B Boolean, E enum, T set,
  // S string, C char, F float, K colour, U cursor, O object, V event.
  const char* Properties;
};

// Shared groups, spliced into the specs below.
#define QOV_CONTROL                                                                                \
  "Left:I=0;Top:I=0;Width:I=0;Height:I=0;Align:E=alNone@TAlign;Anchors:T=[akLeft,akTop]@TAnchors;" \
  "Constraints:O@TSizeConstraints;Cursor:U=crDefault;DragCursor:U=crDrag;"                         \
  "DragKind:E=dkDrag@TDragKind;DragMode:E=dmManual@TDragMode;Enabled:B=True;Font:O@TFont;"         \
  "Hint:S;ParentFont:B=True;ParentShowHint:B=True;PopupMenu:O@TPopupMenu;ShowHint:B=False;"        \
  "Visible:B=True;OnClick:V;OnDblClick:V;OnMouseDown:V;OnMouseMove:V;OnMouseUp:V;"                 \
  "Ctl3D:B=True;ParentCtl3D:B=True;AlignWithMargins:B=False;Margins:O@TMargins;"                   \
  "BiDiMode:E=bdLeftToRight@TBiDiMode;ParentBiDiMode:B=True;CustomHint:O@TCustomHint;"             \
  "ParentCustomHint:B=True;Touch:O@TTouchManager;StyleElements:T=[seFont,seClient,seBorder]@"      \
  "TStyleElements;ExplicitLeft:I=0;ExplicitTop:I=0;ExplicitWidth:I=0;ExplicitHeight:I=0;"          \
  "OnContextPopup:V;OnDragDrop:V;OnDragOver:V;OnEndDock:V;OnEndDrag:V;OnGesture:V;"                \
  "OnMouseActivate:V;OnMouseEnter:V;OnMouseLeave:V;OnStartDock:V;OnStartDrag:V"
// The groups end without a trailing ";", so a row that appends to a group starts its own text with
// ";". A doubled or trailing separator only yields an empty item, which the parser skips.
// QOV_CONTROL is the whole spec of TControl and QOV_WINDOWED the whole spec of TWinControl.
#define QOV_WINDOWED                                                                            \
  "TabOrder:I=-1;TabStop:B=False;DoubleBuffered:B=False;ParentDoubleBuffered:B=True;"           \
  "OnEnter:V;OnExit:V;OnKeyDown:V;OnKeyPress:V;OnKeyUp:V;BevelEdges:T=[beLeft,beTop,beRight,"   \
  "beBottom]@TBevelEdges;BevelInner:E=bvRaised@TBevelCut;BevelOuter:E=bvLowered@TBevelCut;"     \
  "BevelKind:E=bkNone@TBevelKind;BevelWidth:I=1;BorderWidth:I=0;HelpContext:I=0;HelpKeyword:S;" \
  "HelpType:E=htContext@THelpType;ImeMode:E=imDontCare@TImeMode;ImeName:S;Padding:O@TPadding;"  \
  "ParentBackground:B=True;DockSite:B=False;UseDockManager:B=False;OnDockDrop:V;OnDockOver:V;"  \
  "OnGetSiteInfo:V;OnUnDock:V"
// Shared by TListBox and TFileListBox, each appending its own items after a leading ";".
#define QOV_LIST                                                                                \
  "Color:K=clWindow;ParentColor:B=False;Columns:I=0;ExtendedSelect:B=True;"                     \
  "IntegralHeight:B=False;ItemHeight:I=13;ItemIndex:I=-1;Items:O@TStrings;MultiSelect:B=False;" \
  "Sorted:B=False;Style:E=lbStandard@TListBoxStyle"
// The shared part of TComboBox's spec; TComboBox appends further items after a leading ";".
#define QOV_COMBO                                                                               \
  "Color:K=clWindow;ParentColor:B=False;AutoComplete:B=True;DropDownCount:I=8;ItemHeight:I=13;" \
  "ItemIndex:I=-1;Items:O@TStrings;MaxLength:I=0;Sorted:B=False;Style:E=csDropDown@"            \
  "TComboBoxStyle;"                                                                             \
  "Text:S;OnChange:V;OnSelect:V"
// Spliced in front of TBitBtn's and TSpeedButton's own items; a Margin of -1 is stored as the text
// "-1".
#define QOV_BUTTON_GLYPH \
  "Glyph:O@TBitmap;Layout:E=blGlyphLeft@TButtonLayout;Margin:I=-1;NumGlyphs:I=1;Spacing:I=4"
// TLabel's spec, with ";GlowSize:I=0" appended in its row.
#define QOV_LABEL                                                                     \
  "Alignment:E=taLeftJustify@TAlignment;AutoSize:B=True;Caption:S;Color:K=clBtnFace;" \
  "FocusControl:O@TWinControl;Layout:E=tlTop@TTextLayout;ParentColor:B=True;"         \
  "ShowAccelChar:B=True;Transparent:B=False;WordWrap:B=False;"                        \
  "EllipsisPosition:E=epNone@TEllipsisPosition"
// Appended directly after "TabStop:B=True;" in the two Rz rows, so it needs no leading separator
// of its own.
#define QOV_RAIZE_BUTTON                                                                       \
  "AlignmentVertical:E=avTop@TAlignmentVertical;AutoSize:B=True;CustomGlyphs:O@TBitmap;"       \
  "DisabledColor:K=clBtnShadow;FocusColor:K=clBtnFace;FrameColor:K=clBtnShadow;"               \
  "HighlightColor:K=clHighlight;HotTrack:B=False;HotTrackColor:K=clHighlight;"                 \
  "HotTrackColorType:E=htctActual@THotTrackColorType;LightTextStyle:B=False;ReadOnly:B=False;" \
  "TextShadowColor:K=clBtnHighlight;TextStyle:E=tsNone@TTextStyle;ThemeAware:B=True;"          \
  "UseCustomGlyphs:B=False"
// Redeclares Width, Height and TabStop, and derived-first lookup makes these hide the ancestors'
// versions. For example, FindProperty("Width") on TAeroPngButton returns the default "36", not
// TControl's "0".
#define QOV_PNG_BUTTON                                                                         \
  "PngImage:O@TPngImage;PngImageDisabled:O@TPngImage;PngImageDown:O@TPngImage;"                \
  "PngImageHot:O@TPngImage;Width:I=36;Height:I=36;TabStop:B=True;Caption:S;Color:K=clBtnFace;" \
  "ParentColor:B=True"

// Order matters: every class follows its parent, as TCheckListBox follows TListBox and
// TAeroBackButton follows TAeroPngButton. Rows with an empty spec add no properties of their own
// and only carry ancestry and a widget kind. TComponent, TControl, TWinControl and TGraphicControl
// exist only as ancestors, and TPoolTemplate is the form class.
const ClassSpec kSpecs[] = {
    {"TComponent", nullptr, TWidgetKind::None, "Name:S;Tag:I=0"},
    {"TControl", "TComponent", TWidgetKind::None, QOV_CONTROL},
    {"TWinControl", "TControl", TWidgetKind::None, QOV_WINDOWED},
    {"TGraphicControl", "TControl", TWidgetKind::None, ""},
    {"TPoolTemplate", "TWinControl", TWidgetKind::Form,
     "Caption:S=PoolTemplate;BorderStyle:E=bsDialog@TFormBorderStyle;"
     "BorderIcons:T=[biSystemMenu,biMinimize,biMaximize]@TBorderIcons;"
     "Position:E=poScreenCenter@TPosition;ClientWidth:I=462;ClientHeight:I=181;"
     "Color:K=clBtnFace;ParentColor:B=False;PixelsPerInch:I=96;TextHeight:I=13;"
     "AutoScroll:B=True;KeyPreview:B=False;OldCreateOrder:B=False;Scaled:B=True;"
     "FormStyle:E=fsNormal@TFormStyle;WindowState:E=wsNormal@TWindowState;"
     "GlassFrame:O@TGlassFrame;WindowIsActive:B=False;"
     "OnCanResize:V;OnCloseQuery:V;OnCreate:V;OnDestroy:V;OnPaint:V;OnShow:V;"
     "AlphaBlend:B=False;AlphaBlendValue:I=255;DefaultMonitor:E=dmActiveForm@TDefaultMonitor;"
     "HelpFile:S;Icon:O@TIcon;Menu:O@TMainMenu;PopupMode:E=pmNone@TPopupMode;"
     "PrintScale:E=poProportional@TPrintScale;ScreenSnap:B=False;SnapBuffer:I=10;"
     "TransparentColor:B=False;TransparentColorValue:K=clBlack;OnActivate:V;OnClose:V;"
     "OnDeactivate:V;OnHide:V;OnResize:V"},
    {"TLabel", "TGraphicControl", TWidgetKind::Label, QOV_LABEL ";GlowSize:I=0"},
    {"TEdit", "TWinControl", TWidgetKind::Edit,
     "AutoSelect:B=True;AutoSize:B=True;BorderStyle:E=bsSingle@TBorderStyle;"
     "CharCase:E=ecNormal@TEditCharCase;Color:K=clWindow;ParentColor:B=False;"
     "HideSelection:B=True;MaxLength:I=0;PasswordChar:C=#0;ReadOnly:B=False;Text:S;"
     "TabStop:B=True;OnChange:V;Alignment:E=taLeftJustify@TAlignment;NumbersOnly:B=False;"
     "OEMConvert:B=False;TextHint:S"},
    {"TMaskEdit", "TEdit", TWidgetKind::Edit, "EditMask:S"},
    {"TMemo", "TWinControl", TWidgetKind::Memo,
     "Alignment:E=taLeftJustify@TAlignment;BorderStyle:E=bsSingle@TBorderStyle;Color:K=clWindow;"
     "ParentColor:B=False;HideSelection:B=True;Lines:O@TStrings;MaxLength:I=0;ReadOnly:B=False;"
     "ScrollBars:E=ssNone@TScrollStyle;WantReturns:B=True;WantTabs:B=False;WordWrap:B=True;"
     "TabStop:B=True;OnChange:V;OEMConvert:B=False"},
    {"TRichEdit", "TMemo", TWidgetKind::RichText,
     "PlainText:B=False;HideScrollBars:B=True;Zoom:I=100;OnProtectChange:V;OnResizeRequest:V;"
     "OnSaveClipboard:V;OnSelectionChange:V"},
    {"TButton", "TWinControl", TWidgetKind::Button,
     "Cancel:B=False;Caption:S;Default:B=False;ModalResult:I=0;WordWrap:B=False;TabStop:B=True;"
     "Action:O@TBasicAction;CommandLinkHint:S;DisabledImageIndex:I=-1;DropDownMenu:O@TPopupMenu;"
     "ElevationRequired:B=False;HotImageIndex:I=-1;ImageAlignment:E=iaLeft@TImageAlignment;"
     "ImageIndex:I=-1;ImageMargins:O@TImageMargins;Images:O@TCustomImageList;"
     "PressedImageIndex:I=-1;SelectedImageIndex:I=-1;Style:E=bsPushButton@TButtonStyle;"
     "StylusHotImageIndex:I=-1;OnDropDownClick:V"},
    {"TBitBtn", "TButton", TWidgetKind::Button,
     QOV_BUTTON_GLYPH ";Kind:E=bkCustom@TBitBtnKind;Style:E=bsAutoDetect@TBitBtnStyle"},
    {"TAeroButton", "TButton", TWidgetKind::Button, ""},
    {"TRzCheckBox", "TWinControl", TWidgetKind::CheckBox,
     "Alignment:E=taRightJustify@TLeftRight;AllowGrayed:B=False;Caption:S;Checked:B=False;"
     "State:E=cbUnchecked@TCheckBoxState;Color:K=clBtnFace;ParentColor:B=True;"
     "Transparent:B=False;WordWrap:B=False;TabStop:B=True;" QOV_RAIZE_BUTTON},
    {"TRzRadioButton", "TWinControl", TWidgetKind::RadioButton,
     "Alignment:E=taRightJustify@TLeftRight;Caption:S;Checked:B=False;Color:K=clBtnFace;"
     "ParentColor:B=True;Transparent:B=False;WordWrap:B=False;TabStop:B=True;" QOV_RAIZE_BUTTON},
    {"TListBox", "TWinControl", TWidgetKind::ListBox,
     QOV_LIST ";TabStop:B=True;AutoComplete:B=True;AutoCompleteDelay:I=500;"
              "BorderStyle:E=bsSingle@TBorderStyle;ScrollWidth:I=0;TabWidth:I=0;OnData:V;"
              "OnDrawItem:V;OnMeasureItem:V"},
    {"TCheckListBox", "TListBox", TWidgetKind::CheckListBox,
     "AllowGrayed:B=False;Flat:B=True;OnClickCheck:V;HeaderColor:K=clInfoText;"
     "HeaderBackgroundColor:K=clInfoBk"},
    {"TComboBox", "TWinControl", TWidgetKind::ComboBox,
     QOV_COMBO ";TabStop:B=True;AutoCloseUp:B=False;AutoDropDown:B=False;"
               "CharCase:E=ecNormal@TEditCharCase;TextHint:S;OnCloseUp:V;OnDrawItem:V;"
               "OnDropDown:V;OnMeasureItem:V"},
    {"TGroupBox", "TWinControl", TWidgetKind::GroupBox,
     "Caption:S;Color:K=clBtnFace;ParentColor:B=True;DefaultHeaderFont:B=True;"
     "HeaderFont:O@TFont"},
    {"TPanel", "TWinControl", TWidgetKind::Panel,
     "Alignment:E=taCenter@TAlignment;BevelInner:E=bvNone@TPanelBevel;"
     "BevelOuter:E=bvRaised@TPanelBevel;BevelWidth:I=1;BorderStyle:E=bsNone@TBorderStyle;"
     "BorderWidth:I=0;Caption:S;Color:K=clBtnFace;ParentColor:B=False;"
     "ParentBackground:B=True;BevelKind:E=bkNone@TBevelKind;DockSite:B=False;FullRepaint:B=True;"
     "Locked:B=False;UseDockManager:B=True;OnResize:V;ShowCaption:B=True;"
     "VerticalAlignment:E=taVerticalCenter@TVerticalAlignment;OnCanResize:V;"
     "OnConstrainedResize:V"},
    {"TSpeedButton", "TGraphicControl", TWidgetKind::ToolButton,
     QOV_BUTTON_GLYPH ";AllowAllUp:B=False;Caption:S;Down:B=False;Flat:B=False;GroupIndex:I=0;"
                      "Transparent:B=True;Action:O@TBasicAction"},
    {"TImage", "TGraphicControl", TWidgetKind::Image,
     "AutoSize:B=False;Center:B=False;Picture:O@TPicture;Proportional:B=False;Stretch:B=False;"
     "Transparent:B=False;IncrementalDisplay:B=False;OnProgress:V"},
    {"TShape", "TGraphicControl", TWidgetKind::Shape,
     "Brush:O@TBrush;Pen:O@TPen;Shape:E=stRectangle@TShapeType"},
    {"TBevel", "TGraphicControl", TWidgetKind::Bevel,
     "Shape:E=bsBox@TBevelShape;Style:E=bsLowered@TBevelStyle"},
    {"TStaticText", "TWinControl", TWidgetKind::Label,
     "Alignment:E=taLeftJustify@TAlignment;AutoSize:B=True;BorderStyle:E=sbsNone@"
     "TStaticBorderStyle;"
     "Caption:S;Color:K=clBtnFace;ParentColor:B=True;ShowAccelChar:B=True;Transparent:B=True;"
     "FocusControl:O@TWinControl"},
    {"TGauge", "TGraphicControl", TWidgetKind::Gauge,
     "BackColor:K=clWhite;BorderStyle:E=bsSingle@TBorderStyle;Color:K=clWhite;"
     "ForeColor:K=clBlack;Kind:E=gkHorizontalBar@TGaugeKind;MinValue:I=0;MaxValue:I=100;"
     "Progress:I=0;ShowText:B=True;ParentColor:B=False"},
    {"TPageControl", "TWinControl", TWidgetKind::PageControl,
     "ActivePage:O@TTabSheet;MultiLine:B=False;TabPosition:E=tpTop@TTabPosition;"
     "Style:E=tsTabs@TTabStyle;TabStop:B=True;OnChange:V;HotTrack:B=False;"
     "Images:O@TCustomImageList;OwnerDraw:B=False;RaggedRight:B=False;ScrollOpposite:B=False;"
     "TabHeight:I=0;TabWidth:I=0;OnChanging:V;OnDrawTab:V;OnGetImageIndex:V"},
    {"TTabSheet", "TWinControl", TWidgetKind::TabSheet,
     "Caption:S;ImageIndex:I=0;TabVisible:B=True;Highlighted:B=False;PageIndex:I=0;"
     "PageControl:O@TPageControl;OnHide:V;OnShow:V"},
    {"TTrackBar", "TWinControl", TWidgetKind::TrackBar,
     "Frequency:I=1;LineSize:I=1;Max:I=10;Min:I=0;Orientation:E=trHorizontal@TTrackBarOrientation;"
     "PageSize:I=2;Position:I=0;SelEnd:I=0;SelStart:I=0;SliderVisible:B=True;ThumbLength:I=20;"
     "TickMarks:E=tmBottomRight@TTickMark;TickStyle:E=tsAuto@TTickStyle;TabStop:B=True;"
     "OnChange:V;PositionToolTip:E=ptNone@TPositionToolTip;ShowSelRange:B=True"},
    {"TProgressBar", "TWinControl", TWidgetKind::Progress,
     "Max:I=100;Min:I=0;Orientation:E=pbHorizontal@TProgressBarOrientation;Position:I=0;"
     "Smooth:B=False;Step:I=10;BarColor:K=clDefault;BackgroundColor:K=clDefault;"
     "MarqueeInterval:I=10;SmoothReverse:B=False;State:E=pbsNormal@TProgressBarState;"
     "Style:E=pbstNormal@TProgressBarStyle"},
    {"TUpDown", "TWinControl", TWidgetKind::UpDown,
     "Associate:O@TWinControl;Increment:I=1;Max:I=100;Min:I=0;"
     "Orientation:E=udVertical@TUDOrientation;Position:I=0;Wrap:B=False;OnChanging:V;"
     "AlignButton:E=udRight@TUDAlignButton;ArrowKeys:B=True;Thousands:B=True;OnChangingEx:V"},
    {"TAnimate", "TWinControl", TWidgetKind::Animation,
     "Active:B=False;AutoSize:B=True;Center:B=True;CommonAVI:E=aviNone@TCommonAVI;FileName:S;"
     "Open:B=False;Repetitions:I=0;StartFrame:I=1;StopFrame:I=0;Timers:B=False;"
     "Transparent:B=True;Color:K=clBtnFace;ParentColor:B=True;ResId:I=0;ResName:S;OnClose:V;"
     "OnOpen:V;OnStart:V;OnStop:V"},
    {"TTreeView", "TWinControl", TWidgetKind::TreeView,
     "AutoExpand:B=False;BorderStyle:E=bsSingle@TBorderStyle;Color:K=clWindow;"
     "ParentColor:B=False;HideSelection:B=True;Images:O@TCustomImageList;Items:O@TTreeNodes;"
     "ReadOnly:B=False;ShowButtons:B=True;ShowLines:B=True;ShowRoot:B=True;"
     "StateImages:O@TCustomImageList;TabStop:B=True;OnChange:V;ChangeDelay:I=0;HotTrack:B=False;"
     "Indent:I=19;MultiSelect:B=False;MultiSelectStyle:T=[msControlSelect]@TMultiSelectStyle;"
     "RightClickSelect:B=False;RowSelect:B=False;SortType:E=stNone@TSortType;ToolTips:B=True;"
     "OnAddition:V;OnAdvancedCustomDraw:V;OnAdvancedCustomDrawItem:V;OnChanging:V;"
     "OnCollapsed:V;OnCollapsing:V;OnCompare:V;OnCreateNodeClass:V;OnCustomDraw:V;"
     "OnCustomDrawItem:V;OnDeletion:V;OnEdited:V;OnEditing:V;OnExpanded:V;OnExpanding:V;"
     "OnGetImageIndex:V;OnGetSelectedIndex:V;OnHint:V"},
    {"THTMLViewer", "TWinControl", TWidgetKind::Html,
     "BorderStyle:E=htFocused@THTMLBorderStyle;DefBackground:K=clBtnFace;DefFontColor:K=clBtnText;"
     "DefFontName:S=Times New Roman;DefFontSize:I=12;ScrollBars:E=ssBoth@TScrollStyle;"
     "TabStop:B=True;OnHotSpotClick:V;OnMetaRefresh:V"},
    {"TFileListBox", "TWinControl", TWidgetKind::ListBox,
     QOV_LIST ";FileEdit:O@TEdit;FileType:T=[ftNormal]@TFileType;Mask:S=*.*;ShowGlyphs:B=False;"
              "TabStop:B=True;OnChange:V"},
    {"TDirectoryListBox", "TWinControl", TWidgetKind::ListBox,
     "Color:K=clWindow;ParentColor:B=False;DirLabel:O@TLabel;FileList:O@TFileListBox;"
     "IntegralHeight:B=False;ItemHeight:I=16;TabStop:B=True;OnChange:V"},
    {"TDriveComboBox", "TWinControl", TWidgetKind::ComboBox,
     "Color:K=clWindow;ParentColor:B=False;DirList:O@TDirectoryListBox;"
     "TextCase:E=tcLowerCase@TTextCase;TabStop:B=True;OnChange:V"},
    {"TFilterComboBox", "TWinControl", TWidgetKind::ComboBox,
     "Color:K=clWindow;ParentColor:B=False;FileList:O@TFileListBox;"
     "Filter:S=All files (*.*)|*.*;TabStop:B=True;OnChange:V"},
    {"TPTShellTree", "TWinControl", TWidgetKind::TreeView,
     "Color:K=clWindow;ParentColor:B=False;BorderStyle:E=bsSingle@TBorderStyle;"
     "HideSelection:B=True;ReadOnly:B=False;ShowButtons:B=True;ShowLines:B=True;ShowRoot:B=True;"
     "TabStop:B=True;OnChange:V"},
    {"TPTShellList", "TWinControl", TWidgetKind::ListBox,
     "Color:K=clWindow;ParentColor:B=False;BorderStyle:E=bsSingle@TBorderStyle;"
     "HideSelection:B=True;MultiSelect:B=False;ReadOnly:B=False;TabStop:B=True;OnChange:V;"
     "OnFolderChanged:V"},
    {"TPTShellCombo", "TWinControl", TWidgetKind::ComboBox,
     "Color:K=clWindow;ParentColor:B=False;DropDownCount:I=8;TabStop:B=True;OnChange:V"},
    // A panel; its constructor turns both bevels off, and its four own properties have no
    // default (a designer-made file carries them all).
    {"TFlashFrame", "TPanel", TWidgetKind::Placeholder,
     "AutoRegisterFlash:B=True;AutoScale:B=True;AutoSize:B=False;Loop:B=False;"
     "BevelInner:E=bvNone@TPanelBevel;BevelOuter:E=bvNone@TPanelBevel"},
    {"TRzFormShape", "TGraphicControl", TWidgetKind::Image,
     "Picture:O@TPicture;Stretch:B=False;Transparent:B=True"},
    {"TRzBmpButton", "TWinControl", TWidgetKind::Button,
     "Bitmaps:O@TRzButtonBitmaps;Caption:S;Color:K=clBtnFace;ParentColor:B=True;Down:B=False;"
     "GroupIndex:I=0;TabStop:B=True"},
    {"TVistaGlass", "TComponent", TWidgetKind::None,
     "GlassBottom:I=0;GlassTop:I=0;GlassLeft:I=0;GlassRight:I=0;GlassEnabled:B=False;"
     "SheetofGlass:B=False"},
    {"TGlowLabel", "TLabel", TWidgetKind::Label, "Glow:B=False;GlowSize:I=10"},
    {"TAeroPngImage", "TGraphicControl", TWidgetKind::Image,
     "PngImage:O@TPngImage;AutoSize:B=False;Width:I=32;Height:I=32"},
    {"TAeroPngButton", "TWinControl", TWidgetKind::ToolButton, QOV_PNG_BUTTON},
    {"TAeroBackButton", "TAeroPngButton", TWidgetKind::ToolButton, ""},
    // The form's own components, which a designer-written file may repeat.
    {"TRFDesigner", "TComponent", TWidgetKind::None, "ClearBeforeLoad:B=True"},
    {"TShellResources", "TComponent", TWidgetKind::None, ""},
};

// The dialog classes, in the order the form registers them.
const std::vector<std::string> kDialogClasses = {
    "TLabel",         "TEdit",           "TMemo",           "TButton",       "TRzCheckBox",
    "TRzRadioButton", "TListBox",        "TComboBox",       "TGroupBox",     "TPanel",
    "TBitBtn",        "TSpeedButton",    "TMaskEdit",       "TImage",        "TShape",
    "TBevel",         "TStaticText",     "TGauge",          "TPageControl",  "TTabSheet",
    "TRichEdit",      "TTrackBar",       "TProgressBar",    "TUpDown",       "TAnimate",
    "TCheckListBox",  "TTreeView",       "THTMLViewer",     "TFileListBox",  "TDirectoryListBox",
    "TDriveComboBox", "TFilterComboBox", "TPTShellTree",    "TPTShellList",  "TPTShellCombo",
    "TFlashFrame",    "TRzFormShape",    "TRzBmpButton",    "TVistaGlass",   "TGlowLabel",
    "TAeroButton",    "TAeroPngImage",   "TAeroBackButton", "TAeroPngButton"};
// Besides those, the form's own component classes may appear in a file.
const std::vector<std::string> kFormComponentClasses = {"TRFDesigner", "TShellResources"};

// The std::less<> comparator makes find work directly with a std::string_view key. Unlike class
// lookups, the type name must match exactly, including case. The same identifier may appear under
// several types, as bvNone does under TPanelBevel and TBevelCut.
const std::map<std::string, std::vector<std::string>, std::less<>> kEnums = {
    {"TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"}},
    {"TAnchors", {"akLeft", "akTop", "akRight", "akBottom"}},
    {"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}},
    {"TLeftRight", {"taLeftJustify", "taRightJustify"}},
    {"TTextLayout", {"tlTop", "tlCenter", "tlBottom"}},
    {"TEllipsisPosition", {"epNone", "epPathEllipsis", "epEndEllipsis", "epWordEllipsis"}},
    {"TDragKind", {"dkDrag", "dkDock"}},
    {"TDragMode", {"dmManual", "dmAutomatic"}},
    {"TBorderStyle", {"bsNone", "bsSingle"}},
    {"TFormBorderStyle",
     {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}},
    {"TBorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}},
    {"TPosition",
     {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
      "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"}},
    {"TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"}},
    {"TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}},
    {"TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"}},
    {"TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}},
    {"TButtonLayout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"}},
    {"TBitBtnKind",
     {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry",
      "bkIgnore", "bkAll"}},
    {"TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"}},
    {"TListBoxStyle",
     {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable", "lbVirtual", "lbVirtualOwnerDraw"}},
    {"TComboBoxStyle",
     {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}},
    {"TPanelBevel", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}},
    {"TBevelKind", {"bkNone", "bkTile", "bkSoft", "bkFlat"}},
    {"TShapeType",
     {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"}},
    {"TBevelShape",
     {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"}},
    {"TBevelStyle", {"bsLowered", "bsRaised"}},
    {"TStaticBorderStyle", {"sbsNone", "sbsSingle", "sbsSunken"}},
    {"TGaugeKind", {"gkText", "gkHorizontalBar", "gkVerticalBar", "gkPie", "gkNeedle"}},
    {"TTabPosition", {"tpTop", "tpBottom", "tpLeft", "tpRight"}},
    {"TTabStyle", {"tsTabs", "tsButtons", "tsFlatButtons"}},
    {"TTrackBarOrientation", {"trHorizontal", "trVertical"}},
    {"TTickMark", {"tmBottomRight", "tmTopLeft", "tmBoth"}},
    {"TTickStyle", {"tsNone", "tsAuto", "tsManual"}},
    {"TProgressBarOrientation", {"pbHorizontal", "pbVertical"}},
    {"TUDOrientation", {"udHorizontal", "udVertical"}},
    {"TCommonAVI",
     {"aviNone", "aviFindFolder", "aviFindFile", "aviFindComputer", "aviCopyFiles", "aviCopyFile",
      "aviRecycleFile", "aviEmptyRecycle", "aviDeleteFile"}},
    {"THTMLBorderStyle", {"htFocused", "htNone", "htSingle"}},
    {"TFileType",
     {"ftReadOnly", "ftHidden", "ftSystem", "ftVolumeID", "ftDirectory", "ftArchive", "ftNormal"}},
    {"TTextCase", {"tcLowerCase", "tcUpperCase"}},
    {"TBiDiMode",
     {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"}},
    {"TStyleElements", {"seFont", "seClient", "seBorder"}},
    {"TBevelEdges", {"beLeft", "beTop", "beRight", "beBottom"}},
    {"TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}},
    {"THelpType", {"htKeyword", "htContext"}},
    {"TImeMode",
     {"imDisable", "imClose", "imOpen", "imDontCare", "imSAlpha", "imAlpha", "imHira", "imSKata",
      "imKata", "imChinese", "imSHanguel", "imHanguel"}},
    {"TAlignmentVertical", {"avTop", "avCenter", "avBottom"}},
    {"THotTrackColorType", {"htctComplement", "htctActual"}},
    {"TTextStyle", {"tsNone", "tsRaised", "tsRecessed", "tsShadow"}},
    {"TDefaultMonitor", {"dmDesktop", "dmPrimary", "dmMainForm", "dmActiveForm"}},
    {"TPopupMode", {"pmNone", "pmAuto", "pmExplicit"}},
    {"TPrintScale", {"poNone", "poProportional", "poPrintToFit"}},
    {"TImageAlignment", {"iaLeft", "iaRight", "iaTop", "iaBottom", "iaCenter"}},
    {"TButtonStyle", {"bsPushButton", "bsCommandLink", "bsSplitButton"}},
    {"TBitBtnStyle", {"bsAutoDetect", "bsWin31", "bsNew"}},
    {"TVerticalAlignment", {"taAlignTop", "taAlignBottom", "taVerticalCenter"}},
    {"TPositionToolTip", {"ptNone", "ptTop", "ptLeft", "ptBottom", "ptRight"}},
    {"TProgressBarState", {"pbsNormal", "pbsError", "pbsPaused"}},
    {"TProgressBarStyle", {"pbstNormal", "pbstMarquee"}},
    {"TUDAlignButton", {"udLeft", "udRight"}},
    {"TMultiSelectStyle", {"msControlSelect", "msShiftSelect", "msVisibleOnly", "msSiblingOnly"}},
    {"TSortType", {"stNone", "stData", "stText", "stBoth"}},
};

// Maps the single kind letter after a property's colon to its TPropKind. It runs while the static
// table is being built. An unknown letter therefore makes the first TheTable() call throw, and
// because the static was never initialised, the next call tries again and throws again.
TPropKind KindOf(char letter) {
  switch (letter) {
    case 'I':
      return TPropKind::Integer;
    case 'B':
      return TPropKind::Boolean;
    case 'E':
      return TPropKind::Enum;
    case 'T':
      return TPropKind::Set;
    case 'S':
      return TPropKind::String;
    case 'C':
      return TPropKind::Char;
    case 'F':
      return TPropKind::Float;
    case 'K':
      return TPropKind::Color;
    case 'U':
      return TPropKind::Cursor;
    case 'O':
      return TPropKind::Class;
    case 'V':
      return TPropKind::Event;
    default:
      throw std::logic_error("class table: bad property kind");
  }
}

// Splits a spec on ";" into properties, keeping the text order. Trace of "Align:E=alNone@TAlign":
// Name becomes "Align" and 'E' gives Enum. The text left, "=alNone@TAlign", splits at "@" into
// TypeName "TAlign", and Default becomes "alNone". "Font:O@TFont" yields no default, and a plain
// "Hint:S" yields neither a default nor a type.
std::vector<TPropertyInfo> ParseProperties(std::string_view spec) {
  std::vector<TPropertyInfo> properties;
  while (!spec.empty()) {
    // With no further ";", substr takes the rest of the text as the last item and spec becomes
    // empty, which ends the loop.
    const std::size_t end = spec.find(';');
    std::string_view item = spec.substr(0, end);
    spec = end == std::string_view::npos ? std::string_view() : spec.substr(end + 1);
    // Empty items come from ";;", from a trailing ";" or from an empty spec.
    if (item.empty()) continue;
    TPropertyInfo info;
    const std::size_t colon = item.find(':');
    info.Name = item.substr(0, colon);
    // Each item must be a name, a ":" and a kind letter. If the item ends at the colon, at()
    // throws std::out_of_range.
    info.Kind = KindOf(item.at(colon + 1));
    // Drops the name, the colon and the kind letter, leaving "=Default@Type", "@Type", "=Default"
    // or nothing.
    item.remove_prefix(colon + 2);
    // Splits at the first "@", so a default cannot contain "@". Defaults such as "[akLeft,akTop]"
    // or "All files (*.*)|*.*" pass through unchanged because they contain neither "@" nor ";".
    const std::size_t at = item.find('@');
    if (at != std::string_view::npos) {
      info.TypeName = item.substr(at + 1);
      item = item.substr(0, at);
    }
    // An item without "=" leaves Default empty, so "Hint:S" and "Hint:S=" produce the same record.
    if (!item.empty() && item[0] == '=') info.Default = item.substr(1);
    // An object property written without "@Type" gets TPersistent as its class name.
    if (info.Kind == TPropKind::Class && info.TypeName.empty()) info.TypeName = "TPersistent";
    properties.push_back(std::move(info));
  }
  return properties;
}

// Holds the records through unique_ptr so that each TClassInfo keeps its address as the vector
// grows. Parent pointers taken from earlier records, and pointers handed to callers, stay valid.
struct Table {
  std::vector<std::unique_ptr<TClassInfo>> classes;
  // Linear scan ignoring ASCII case. If two rows shared a name, the earlier one would always win.
  const TClassInfo* Find(std::string_view name) const {
    for (const auto& info : classes) {
      if (AsciiEqualsIgnoringCase(info->Name, name)) return info.get();
    }
    return nullptr;
  }
};

// Built on the first call and kept for the rest of the program. The initialisation of a
// function-local static runs only once, even when several threads call at the same time.
const Table& TheTable() {
  static const Table table = [] {
    Table t;
    for (const ClassSpec& spec : kSpecs) {
      auto info = std::make_unique<TClassInfo>();
      info->Name = spec.Name;
      // t.Find sees only the rows already pushed, which is why kSpecs lists parents before
      // children.
      info->Parent = spec.Parent ? t.Find(spec.Parent) : nullptr;
      info->Widget = spec.Widget;
      info->Properties = ParseProperties(spec.Properties);
      t.classes.push_back(std::move(info));
    }
    return t;
  }();
  return table;
}

// Accepts a name only if it appears, ignoring case, in the dialog list or in the form's own
// component list. Base classes and TPoolTemplate are in neither list.
bool IsLoadable(std::string_view name) {
  for (const std::string& c : kDialogClasses) {
    if (AsciiEqualsIgnoringCase(c, name)) return true;
  }
  for (const std::string& c : kFormComponentClasses) {
    if (AsciiEqualsIgnoringCase(c, name)) return true;
  }
  return false;
}

}  // namespace

// Walks from this record up through Parent, so a class inherits from itself. For example,
// TCheckListBox passes for "TListBox", "twincontrol" and "TComponent", but not for "TPanel".
bool TClassInfo::InheritsFrom(std::string_view className) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->Parent) {
    if (AsciiEqualsIgnoringCase(c->Name, className)) return true;
  }
  return false;
}

// Searches this class first, then each ancestor in turn, and returns the first name match. A
// redeclaration therefore wins: FindProperty("BevelOuter") on TFlashFrame gives bvNone from its
// own row, not bvRaised from TPanel or bvLowered from TWinControl.
const TPropertyInfo* TClassInfo::FindProperty(std::string_view name) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->Parent) {
    for (const TPropertyInfo& p : c->Properties) {
      if (AsciiEqualsIgnoringCase(p.Name, name)) return &p;
    }
  }
  return nullptr;
}

// Collects properties class by class from the most derived class up, in declaration order within
// each class. The returned pointers point into the table, so they stay valid for the rest of the
// program.
std::vector<const TPropertyInfo*> TClassInfo::PublishedProperties() const {
  std::vector<const TPropertyInfo*> all;
  for (const TClassInfo* c = this; c != nullptr; c = c->Parent) {
    for (const TPropertyInfo& p : c->Properties) {
      // A class may re-declare an ancestor's property with its own default.
      bool shadowed = false;
      // Compares each property against everything collected so far, which makes the work quadratic
      // in the property count. An ancestor's property that a descendant redeclares is left out, so
      // TAeroPngButton lists Width once, with its own default of 36.
      for (const TPropertyInfo* seen : all) shadowed |= AsciiEqualsIgnoringCase(seen->Name, p.Name);
      if (!shadowed) all.push_back(&p);
    }
  }
  return all;
}

// Resolves only names that IsLoadable accepts. TControl, TWinControl or TPoolTemplate give null
// here even though they are rows in the table.
const TClassInfo* FindFormClass(std::string_view name) {
  if (!IsLoadable(name)) return nullptr;
  return TheTable().Find(name);
}

// Skips the loadable-name check by calling the table directly. The dereference relies on
// TPoolTemplate being a row in kSpecs.
const TClassInfo& DialogFormClass() { return *TheTable().Find("TPoolTemplate"); }

// Lists only the dialog classes; TRFDesigner and TShellResources are accepted by FindFormClass but
// not listed here.
const std::vector<std::string>& RegisteredDialogClasses() { return kDialogClasses; }

// An unknown type name returns a reference to one shared static empty vector, so the caller always
// gets a reference that stays valid. Set types such as TAnchors are looked up by the same map.
const std::vector<std::string>& EnumIdentifiers(std::string_view typeName) {
  static const std::vector<std::string> none;
  const auto found = kEnums.find(typeName);
  return found == kEnums.end() ? none : found->second;
}

}  // namespace qov::wizard
