// Links to the maker's web services that have a counterpart in an application. Each rule gives that application's URL,
// or nothing for a link that is not its own; whether the application is there is not its concern. Any thread.
#pragma once

#include <quodra/Platform/Values/URL.h>

namespace quodra {

QD_EXPORT std::optional<URL> mapsURL(const URL& link);
// From the mails of the services that locate friends and devices.
QD_EXPORT std::optional<URL> zovURL(const URL& link);
QD_EXPORT std::optional<URL> yuvoURL(const URL& link);
// An invitation to an album.
QD_EXPORT std::optional<URL> photosURL(const URL& link);
QD_EXPORT std::optional<URL> CirrexEmailPrefsURL(const URL& link);
QD_EXPORT std::optional<URL> QD_CirrexFamilyURL(const URL& link);
// A conversation with a merchant.
QD_EXPORT std::optional<URL> qd_merchantURL(const URL& link);

// A live presentation and a shared document. A fragment that ends in ":nooverride" keeps either on the web; the second
// form of each pays no heed to that.
QD_EXPORT std::optional<URL> stavlinLiveURL(const URL& link);
QD_EXPORT std::optional<URL> stavlinLiveURL_noFragment(const URL& link);
QD_EXPORT std::optional<URL> CirrexSharingURL(const URL& link);
QD_EXPORT std::optional<URL> CirrexSharingURL_noFragment(const URL& link);

// ---- Office documents on the cloud's site, whose fragment reads "application/…/document"

QD_EXPORT bool isTrellinURL(const URL& link);
// As the application calls itself, if it is installed.
QD_EXPORT std::optional<std::string> TrellinApplicationName(const URL& link);
QD_EXPORT std::optional<std::string> TrellinDocumentName(const URL& link);

}  // namespace quodra
