/*
 * Checks what is worked out about an item on disk: its bundle class, whether it is a package, its
 * flags and icon, and which bundles can open it. The tests put items in place and install bundles
 * whose claims change the answers, then ask about the items by node or URL. The last tests follow
 * the list of package extensions from the database to the kernel, where it arrives when pushed and
 * not when a bundle is installed.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Items/CanHandle.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/KernelPackageExtensions.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::Contains;
using testing::IsSupersetOf;
using testing::Not;
using Items = LocalRegistry;

// `more` is a copy that carries further keys of the document type. The extension list is set last,
// so it replaces one that the caller put there.
BundleBuilder claiming(std::string_view name, std::string_view extension, Dictionary more = {}) {
  more.set("RBBundleTypeExtensions", Array{extension});
  return BundleBuilder::application(name).append("RBBundleDocumentTypes", more);
}

TEST_F(Items, ClassAndPackageFollowFromExtensionCodeAndContents) {
  install(claiming("Albums", "album", {{"QDTypeIsPackage", true}}));
  for (const char* directory : {"Mail.APP", "Kit.framework", "Other.bundle", "Trip.album", "Text.rtfd", "Plain"})
    putDirectory(directory);
  // PkgInfo holds a type, APPL for an application, and then a creator. The same contents give
  // three results: "Coded.zork" is an application, "Coded.png" merely a package, and "Coded"
  // neither.
  for (const char* coded : {"Coded.zork", "Coded.png", "Coded"})
    putFile(std::string(coded) + "/Contents/PkgInfo", "APPLzork");
  // This layout makes both AVCHD and the BDMV inside it packages. The lower-case "bdmv" with
  // "index.bdm" is a near miss and stays an ordinary directory.
  putFile("AVCHD/BDMV/INDEX.BDMV");
  putFile("bdmv/index.bdm");
  // A claim on an extension makes packages of directories only, so this file with the extension of
  // "Trip.album" is none.
  putFile("File.album");
  // The link is judged as itself and not followed, so it has no class although its target is an
  // application.
  putLink("Link.app", "Mail.APP");

  using enum QDBundleClass;
  // Class and package status are separate answers: "Kit.framework" has a class but is no package,
  // while "Trip.album" is a package without a class.
  const struct {
    std::string path;
    QDBundleClass bundleClass;
    bool isPackage;
  } cases[] = {
      {"Mail.APP", Application, true},
      {"Link.app", None, false},
      {"Kit.framework", Framework, false},
      {"Other.bundle", Generic, false},
      {devicePath(kMorvaneBundlePath), CoreTypes, false},
      {"Trip.album", None, true},  // Claimed.
      {"File.album", None, false},
      {"Text.rtfd", None, true},  // Declared.
      {"Coded.zork", Application, true},
      {"Coded.png", None, true},
      {"Coded", None, false},
      {"Plain", None, false},
      {"AVCHD", None, true},
      {"AVCHD/BDMV", None, true},
      {"bdmv", None, false},
      {"/", None, false},
  };
  const QDContext context = openContext();
  for (const auto& c : cases) {
    EXPECT_EQ(_QDGetBundleClassForNode(&context, nodeAt(c.path)), c.bundleClass) << c.path;
    EXPECT_EQ(_QDNodeIsPackage(&context, nodeAt(c.path)), c.isPackage) << c.path;
  }
}

TEST_F(Items, FlagsSayAsMuchAsWasAskedFor) {
  const Dictionary scriptable{{"HYZorvelScriptEnabled", true}, {"QDPrefersClassic", true}};
  const auto application = [&](std::string_view name) {
    BundleBuilder builder = BundleBuilder::application(name);
    for (const auto& [key, value] : scriptable) builder.set(key, value);
    return builder;
  };
  // Both bundles have the same keys, but only this one is installed. The last two rows expect
  // equal flags, so registration must make no difference.
  const std::string registered = install(application("Known")).path;
  const std::string stray = application("Stray").putIn().path;

  using enum ItemFlag;
  const ItemFlags bundle = Container | Package | Application;
  // The rows run in order, as a braced list is evaluated from left to right: "tool" is made in the
  // second row and used by the next two. The rows for the stray bundle show the steps: asking for
  // the extension gives just Container, the basic flags add Package and Application, and all flags
  // add what the bundle says of itself.
  const struct {
    std::string path;
    InfoRequests requests;
    ItemFlags flags;
  } cases[] = {
      {putFile(".hidden"), InfoRequest::VisibilityFlags, Invisible},
      {putFile("tool", "", 0755), InfoRequest::BasicFlags, File | Executable},
      {"tool", InfoRequest::Extension, File},
      {putLink("link", "tool"), InfoRequest::AllFlags, Symlink | Alias},
      {putFile("File.app"), InfoRequest::AllFlags, File | Application | UnsupportedFormat},
      {"/", InfoRequest::BasicFlags, Container | Volume},
      {stray, InfoRequest::Extension, Container},
      {stray, InfoRequest::BasicFlags, bundle},
      {stray, InfoRequest::AllFlags, bundle | NativeApp | PrefersClassic | Scriptable},
      {registered, InfoRequest::AllFlags, bundle | NativeApp | PrefersClassic | Scriptable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(must(_QDCopyInfoForNode(nullptr, nodeAt(c.path), c.requests)).flags.bits(), c.flags.bits()) << c.path;
}

TEST_F(Items, ADocumentBorrowsTheIconOfItsClaim) {
  // The claim says "note" and the file is "a.Note": matching ignores case, while the extension is
  // reported as it is written on disk.
  const InstalledBundle editor = install(claiming("Editor", "note", {{"RBBundleTypeIconFile", "Note.png"}}));
  QDContext context = openContext();
  QDBinding binding;
  const QDItemInfo info = must(
      _QDCopyInfoForNode(&context, nodeAt(putFile("a.Note")), InfoRequest::Icon | InfoRequest::Extension, &binding));
  EXPECT_EQ(info.extension, "Note");
  EXPECT_EQ(info.iconFileName, "Note.png");
  // The binding names the bundle whose claim supplied the icon.
  EXPECT_EQ(binding.bundle, editor.unit);
}

TEST_F(Items, ABundleHandlesWhatItClaimsInTheRolesThatItClaims) {
  const BundleUnit viewer = install(BundleBuilder::application("Viewer").documentType("Image", {"public.image"})).unit;
  const BundleUnit anything = install(claiming("Anything", "*")).unit;
  const BundleUnit mail = install(BundleBuilder::application("Mail").urlScheme("mailto"), itemTypes::kSystem).unit;
  // The link's own name has no extension, so the claim on images can match only through its target
  // "a.png".
  const URL picture = URL::file(putLink("link", putFile("a.png")));
  const URL text = URL::file(putFile("a.txt"));
  // The scheme is in capitals and the claim in small letters, and they have to match all the same.
  const URL address = URL::parse("MAILTO:a@example.com").value();

  QDContext context = openContext();
  EXPECT_TRUE(_QDCanBundleHandleURL(context, viewer, picture, Role::Viewer));
  EXPECT_FALSE(_QDCanBundleHandleURL(context, viewer, picture, Role::Editor));
  // Asking for all roles shows that the claim itself doesn't match, not merely that a role is
  // lacking.
  EXPECT_FALSE(_QDCanBundleHandleURL(context, viewer, text, kAllRoles));
  EXPECT_TRUE(_QDCanBundleHandleURL(context, anything, text, kAllRoles));
  // Even a claim on every extension needs a file that exists, and it doesn't reach to URLs such as
  // the mail address below.
  EXPECT_FALSE(_QDCanBundleHandleURL(context, anything, URL::file(scratchPath("missing.txt")), kAllRoles));
  EXPECT_TRUE(_QDCanBundleHandleURL(context, mail, address, Role::Viewer));
  EXPECT_FALSE(_QDCanBundleHandleURL(context, mail, address, Role::Editor));
  EXPECT_FALSE(_QDCanBundleHandleURL(context, anything, address, kAllRoles));
}

TEST_F(Items, TheKernelLearnsOfPackageExtensionsWhenTheyArePushed) {
  _QDSetKernelPackageExtensions();
  EXPECT_THAT(kernelPackageExtensions(), IsSupersetOf({"app", "service", "rtfd"}));
  EXPECT_THAT(kernelPackageExtensions(), Not(Contains("png")));

  install(claiming("Albums", "Album", {{"QDTypeIsPackage", true}}));
  // Installing the bundle leaves the kernel's list as it was; this function reports what was
  // pushed, not what the database now knows.
  EXPECT_THAT(_QDCopyKernelPackageExtensionsAsQDD(), Not(Contains("album")));
  _QDSetKernelPackageExtensions();
  // The claim was written "Album" and reaches the kernel in small letters.
  EXPECT_THAT(kernelPackageExtensions(), Contains("album"));
  EXPECT_EQ(_QDCopyKernelPackageExtensionsAsQDD(), kernelPackageExtensions());
}

TEST_F(Items, AnUnchangedListIsPushedAgain) {
  _QDSetKernelPackageExtensions();
  const std::vector<std::string> first = kernelPackageExtensions();
  // Without this check two empty lists would satisfy the comparison at the end.
  ASSERT_THAT(first, Contains("rtfd"));
  // Removing the file empties the kernel's list behind the pusher's back. The second push must
  // therefore write the list even though nothing has changed since the first.
  ASSERT_OK(removeFile(devicePath("/var/run/PackageExtensions.plist")));
  ASSERT_THAT(kernelPackageExtensions(), testing::IsEmpty());
  _QDSetKernelPackageExtensions();
  EXPECT_EQ(kernelPackageExtensions(), first);
}

TEST(PackageExtensions, TheDaemonPushesThemWhenASaveAsksForIt) {
  _QDDefaults::sharedInstance().setServer(true);
  asDatabaseWriter([] { must(_QDContextInit()); });
  // A save that doesn't ask for the extensions pushes none, so it is the request below that fills
  // the list and not saving as such.
  _QDSaveImmediately({});
  EXPECT_THAT(kernelPackageExtensions(), testing::IsEmpty());
  _QDSaveImmediately(SaveRequest::PackageExtensions);
  EXPECT_THAT(kernelPackageExtensions(), Contains("rtfd"));
}

}  // namespace
}  // namespace quodra::test
