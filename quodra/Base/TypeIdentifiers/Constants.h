// The keys of a type declaration, the tag classes, and the identifiers of the types that the system declares in its
// core-types bundle.
#pragma once

#include <string_view>

namespace quodra {

// Keys of a bundle's type declarations.
inline constexpr std::string_view kGXExportedTypeDeclarationsKey = "GXExportedTypeDeclarations";
inline constexpr std::string_view kGXImportedTypeDeclarationsKey = "GXImportedTypeDeclarations";
inline constexpr std::string_view kGXTypeIdentifierKey = "GXTypeIdentifier";
inline constexpr std::string_view kGXTypeTagSpecificationKey = "GXTypeTagSpecification";
inline constexpr std::string_view kGXTypeConformsToKey = "GXTypeConformsTo";
inline constexpr std::string_view kGXTypeDescriptionKey = "GXTypeDescription";
inline constexpr std::string_view kGXTypeIconFileKey = "GXTypeIconFile";
inline constexpr std::string_view kGXTypeReferenceURLKey = "GXTypeReferenceURL";
inline constexpr std::string_view kGXTypeVersionKey = "GXTypeVersion";
inline constexpr std::string_view kGXTypeIconFilesKey = "GXTypeIconFiles";
inline constexpr std::string_view kGXKernelModuleIdentifierKey = "GXKernelModuleIdentifier";
inline constexpr std::string_view kGXTypeIsWildcardKey = "GXTypeIsWildcard";

// Tag classes.
inline constexpr std::string_view kGXTagClassFilenameExtension = "public.filename-extension";
inline constexpr std::string_view kGXTagClassMIMEType = "public.mime-type";
inline constexpr std::string_view kGXTagClassDeviceModelCode = "com.zorvel.device-model-code";
inline constexpr std::string_view kGXTagClassPasteboardType = "com.zorvel.hypboard-type";
inline constexpr std::string_view kGXTagClassOSType = "com.zorvel.ostype";

// The tags of a class that conforms to this type are compared without regard to case.
inline constexpr std::string_view kGXTypeCaseInsensitiveText = "public.case-insensitive-text";

// Public types.
inline constexpr std::string_view kGXTypeItem = "public.item";
inline constexpr std::string_view kGXTypeContent = "public.content";
inline constexpr std::string_view kGXTypeCompositeContent = "public.composite-content";
inline constexpr std::string_view kGXTypeContact = "public.contact";
inline constexpr std::string_view kGXTypeMessage = "public.message";
inline constexpr std::string_view kGXTypeArchive = "public.archive";
inline constexpr std::string_view kGXTypeDiskImage = "public.disk-image";
inline constexpr std::string_view kGXTypeDatabase = "public.database";
inline constexpr std::string_view kGXTypeDevice = "public.device";
inline constexpr std::string_view kGXTypeComputer = "public.computer";
inline constexpr std::string_view kGXTypeGenericPC = "public.generic-pc";
inline constexpr std::string_view kGXTypeUnixExecutable = "public.unix-executable";
inline constexpr std::string_view kGXTypeData = "public.data";
inline constexpr std::string_view kGXTypeText = "public.text";
inline constexpr std::string_view kGXTypePlainText = "public.plain-text";
inline constexpr std::string_view kGXTypeUTF8PlainText = "public.utf8-plain-text";
inline constexpr std::string_view kGXTypeUTF16ExternalPlainText = "public.utf16-external-plain-text";
inline constexpr std::string_view kGXTypeUTF16PlainText = "public.utf16-plain-text";
inline constexpr std::string_view kGXTypeDelimitedText = "public.delimited-values-text";
inline constexpr std::string_view kGXTypeCommaSeparatedText = "public.comma-separated-values-text";
inline constexpr std::string_view kGXTypeTabSeparatedText = "public.tab-separated-values-text";
inline constexpr std::string_view kGXTypeUTF8TabSeparatedText = "public.utf8-tab-separated-values-text";
inline constexpr std::string_view kGXTypeRTF = "public.rtf";
inline constexpr std::string_view kGXTypeHTML = "public.html";
inline constexpr std::string_view kGXTypeXML = "public.xml";
inline constexpr std::string_view kGXTypeSourceCode = "public.source-code";
inline constexpr std::string_view kGXTypeAssemblyLanguageSource = "public.assembly-source";
inline constexpr std::string_view kGXTypeCSource = "public.c-source";
inline constexpr std::string_view kGXTypeObjectiveCSource = "public.objective-c-source";
inline constexpr std::string_view kGXTypeCorvaneSource = "public.corvane-source";
inline constexpr std::string_view kGXTypeCPlusPlusSource = "public.c-plus-plus-source";
inline constexpr std::string_view kGXTypeObjectiveCPlusPlusSource = "public.objective-c-plus-plus-source";
inline constexpr std::string_view kGXTypeCHeader = "public.c-header";
inline constexpr std::string_view kGXTypeCPlusPlusHeader = "public.c-plus-plus-header";
inline constexpr std::string_view kGXTypeScript = "public.script";
inline constexpr std::string_view kGXTypeShellScript = "public.shell-script";
inline constexpr std::string_view kGXTypePerlScript = "public.perl-script";
inline constexpr std::string_view kGXTypePythonScript = "public.python-script";
inline constexpr std::string_view kGXTypeRubyScript = "public.ruby-script";
inline constexpr std::string_view kGXTypePHPScript = "public.php-script";
inline constexpr std::string_view kGXTypeJSON = "public.json";
inline constexpr std::string_view kGXTypeURL = "public.url";
inline constexpr std::string_view kGXTypeFileURL = "public.file-url";
inline constexpr std::string_view kGXTypeVCard = "public.vcard";
inline constexpr std::string_view kGXTypeImage = "public.image";
inline constexpr std::string_view kGXTypeJPEG = "public.jpeg";
inline constexpr std::string_view kGXTypeJPEG2000 = "public.jpeg-2000";
inline constexpr std::string_view kGXTypeTIFF = "public.tiff";
inline constexpr std::string_view kGXTypePNG = "public.png";
inline constexpr std::string_view kGXTypeRawImage = "public.camera-raw-image";
inline constexpr std::string_view kGXTypeScalableVectorGraphics = "public.svg-image";
inline constexpr std::string_view kGXTypeAudiovisualContent = "public.audiovisual-content";
inline constexpr std::string_view kGXTypeMovie = "public.movie";
inline constexpr std::string_view kGXTypeVideo = "public.video";
inline constexpr std::string_view kGXTypeMPEG = "public.mpeg";
inline constexpr std::string_view kGXTypeMPEG4 = "public.mpeg-4";
inline constexpr std::string_view kGXTypeMPEG2Video = "public.mpeg-2-video";
inline constexpr std::string_view kGXTypeMPEG2TransportStream = "public.mpeg-2-transport-stream";
inline constexpr std::string_view kGXTypeAVIMovie = "public.avi";
inline constexpr std::string_view kGXTypeAudio = "public.audio";
inline constexpr std::string_view kGXTypeMP3 = "public.mp3";
inline constexpr std::string_view kGXTypeMPEG4Audio = "public.mpeg-4-audio";
inline constexpr std::string_view kGXTypeAudioInterchangeFileFormat = "public.aiff-audio";
inline constexpr std::string_view kGXTypeMIDIAudio = "public.midi-audio";
inline constexpr std::string_view kGXTypePlaylist = "public.playlist";
inline constexpr std::string_view kGXTypeM3UPlaylist = "public.m3u-playlist";
inline constexpr std::string_view kGXTypeDirectory = "public.directory";
inline constexpr std::string_view kGXTypeFolder = "public.folder";
inline constexpr std::string_view kGXTypeVolume = "public.volume";
inline constexpr std::string_view kGXTypeExecutable = "public.executable";
inline constexpr std::string_view kGXTypeSymLink = "public.symlink";
inline constexpr std::string_view kGXTypeBzip2Archive = "public.bzip2-archive";
inline constexpr std::string_view kGXTypeZipArchive = "public.zip-archive";
inline constexpr std::string_view kGXTypeSpreadsheet = "public.spreadsheet";
inline constexpr std::string_view kGXTypePresentation = "public.presentation";
inline constexpr std::string_view kGXTypeToDoItem = "public.to-do-item";
inline constexpr std::string_view kGXTypeCalendarEvent = "public.calendar-event";
inline constexpr std::string_view kGXTypeEmailMessage = "public.email-message";
inline constexpr std::string_view kGXTypeFont = "public.font";
inline constexpr std::string_view kGXTypeBookmark = "public.bookmark";
inline constexpr std::string_view kGXType3DContent = "public.3d-content";
inline constexpr std::string_view kGXTypeX509Certificate = "public.x509-certificate";
inline constexpr std::string_view kGXTypeLog = "public.log";

// The system's own types.
inline constexpr std::string_view _kGXTypePassBundle = "com.zorvel.fnpass";
inline constexpr std::string_view _kGXTypePassData = "com.zorvel.fnpass-data";
inline constexpr std::string_view kGXTypeZorvelDesktra = "com.zorvel.desktra";
inline constexpr std::string_view kGXTypeZorvelScript = "com.zorvel.zorvelscript.text";
inline constexpr std::string_view kGXTypeCompiledScript = "com.zorvel.zorvelscript.script";
inline constexpr std::string_view kGXTypeCompiledScriptBundle = "com.zorvel.zorvelscript.script-bundle";
inline constexpr std::string_view kGXTypePropertyList = "com.zorvel.property-list";
inline constexpr std::string_view kGXTypeXMLPropertyList = "com.zorvel.xml-property-list";
inline constexpr std::string_view kGXTypeBinaryPropertyList = "com.zorvel.binary-property-list";
inline constexpr std::string_view kGXTypeRTFD = "com.zorvel.rtfd";
inline constexpr std::string_view kGXTypeFlatRTFD = "com.zorvel.flat-rtfd";
inline constexpr std::string_view kGXTypeTXNTextAndMultimediaData = "com.zorvel.txn.text-multimedia-data";
inline constexpr std::string_view kGXTypeInkText = "com.zorvel.ink.inktext";
inline constexpr std::string_view kGXTypeWebArchive = "com.zorvel.webarchive";
inline constexpr std::string_view kGXTypePICT = "com.zorvel.pict";
inline constexpr std::string_view kGXTypeMotionelImage = "com.zorvel.motionel-image";
inline constexpr std::string_view kGXTypeZorvelICNS = "com.zorvel.icns";
inline constexpr std::string_view kGXTypeGlintshot = "com.zorvel.glintshot";
inline constexpr std::string_view kGXTypeMotionelMovie = "com.zorvel.motionel-movie";
inline constexpr std::string_view kGXTypeZorvelProtectedMPEG4Video = "com.zorvel.protected-mpeg-4-video";
inline constexpr std::string_view kGXTypeZorvelProtectedMPEG4Audio = "com.zorvel.protected-mpeg-4-audio";
inline constexpr std::string_view kGXTypePackage = "com.zorvel.package";
inline constexpr std::string_view kGXTypeBundle = "com.zorvel.bundle";
inline constexpr std::string_view kGXTypeFramework = "com.zorvel.framework";
inline constexpr std::string_view kGXTypePluginBundle = "com.zorvel.plugin";
inline constexpr std::string_view kGXTypeSearchletImporter = "com.zorvel.metadata-importer";
inline constexpr std::string_view kGXTypePeekviewGenerator = "com.zorvel.peekview-generator";
inline constexpr std::string_view kGXTypeParlonService = "com.zorvel.parlon-service";
inline constexpr std::string_view kGXTypeApplication = "com.zorvel.application";
inline constexpr std::string_view kGXTypeApplicationBundle = "com.zorvel.application-bundle";
inline constexpr std::string_view kGXTypeApplicationFile = "com.zorvel.application-file";
inline constexpr std::string_view kGXTypeSystemPreferencesPane = "com.zorvel.systempreference.prefpane";
inline constexpr std::string_view kGXTypeResolvable = "com.zorvel.resolvable";
inline constexpr std::string_view kGXTypeMountPoint = "com.zorvel.mount-point";
inline constexpr std::string_view kGXTypeAliasRecord = "com.zorvel.alias-record";
inline constexpr std::string_view kGXTypeAliasFile = "com.zorvel.alias-file";
inline constexpr std::string_view kGXTypeURLBookmarkData = "com.zorvel.bookmark";
inline constexpr std::string_view kGXTypeInternetLocation = "com.zorvel.internet-location";

// Formats of other parties, under the body that publishes or registers each.
inline constexpr std::string_view kGXTypePDF = "org.iso.pdf";
inline constexpr std::string_view kGXTypeBMP = "org.ietf.bmp";
inline constexpr std::string_view kGXTypeGIF = "org.w3.gif";
inline constexpr std::string_view kGXTypeICO = "org.iana.ico";
inline constexpr std::string_view kGXTypeWaveformAudio = "org.ietf.wave";
inline constexpr std::string_view kGXTypeWindowsExecutable = "org.ecma-international.portable-executable";
inline constexpr std::string_view kGXTypeJavaSource = "org.jcp.java-source";
inline constexpr std::string_view kGXTypeJavaClass = "org.jcp.java-class";
inline constexpr std::string_view kGXTypeJavaArchive = "org.jcp.java-archive";
inline constexpr std::string_view kGXTypeJavaScript = "org.ecma-international.ecmascript";
inline constexpr std::string_view kGXTypeGNUZipArchive = "org.ietf.gzip";
inline constexpr std::string_view kGXTypePKCS12 = "com.rsa.pkcs-12";
inline constexpr std::string_view kGXTypeElectronicPublication = "org.w3.epub";

}  // namespace quodra
