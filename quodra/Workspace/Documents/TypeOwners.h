// Works out, from a document's types, which bundle declares it and which has an icon for it. It belongs to the reader
// that holds the context.
#pragma once

#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {

class TypeOwners {
 public:
  explicit TypeOwners(const QDContext& context) : _context(context) {}

  // Takes the types one by one, the most telling first. Once there is an icon owner, the rest make no difference.
  void consider(std::string_view type);

  // The bundle of the type, else of its nearest ancestor that lists icons, else of "public.data". It carries the names.
  const std::shared_ptr<QDApplicationProxy>& iconOwner() const { return _iconOwner; }
  // The first declarer that was found, if that is an application.
  const std::shared_ptr<QDApplicationProxy>& declaringApplication() const { return _declaringApplication; }

 private:
  std::shared_ptr<QDApplicationProxy> bundleOf(FoundType type) const;
  FoundType iconSourceFor(FoundType declaration) const;

  const QDContext& _context;
  std::shared_ptr<QDApplicationProxy> _iconOwner;
  std::shared_ptr<QDApplicationProxy> _declaringApplication;
  bool _foundDeclarer = false;
};

}  // namespace quodra
