/*
 * Keeps handles with their protocol entries and tells registered callbacks about new ones. An
 * installation stores its entry first; Notify then queues the interface on each live registration
 * for that GUID and runs the callbacks, which may themselves locate, install or register.
 * LocateProtocol draws either on such a queue, one interface per call, or on the entries, by
 * lowest sequence number. An uninstall removes the entry together with its queued copies.
 */
#include "host/smm/protocol_database.h"

#include <algorithm>
#include <stdexcept>

namespace host {

ProtocolDatabase::Handle* ProtocolDatabase::FindHandle(EFI_HANDLE handle) const {
  // Compared by address only: an unknown handle is never dereferenced.
  for (const auto& owned : handles_) {
    if (owned.get() == handle) return owned.get();
  }
  // A null handle ends here too, since no owned handle is null; callers rely on that to refuse it.
  return nullptr;
}

ProtocolDatabase::Registration* ProtocolDatabase::FindRegistration(const void* key) {
  for (Registration& registration : registrations_) {
    // The key is the address of the registration itself. A removed one stays in the deque, so Live
    // has to be tested as well.
    if (&registration == key && registration.Live) return &registration;
  }
  return nullptr;
}

ProtocolDatabase::Entry* ProtocolDatabase::FindEntry(Handle& handle, const EFI_GUID& protocol) {
  for (Entry& entry : handle.Entries) {
    if (GuidEquals(entry.Protocol, protocol)) return &entry;
  }
  return nullptr;
}

EFI_STATUS ProtocolDatabase::InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                      EFI_INTERFACE_TYPE interfaceType,
                                                      void* interface) {
  if (handle == nullptr || protocol == nullptr || interfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  Handle* target = nullptr;
  if (*handle != nullptr) {
    target = FindHandle(*handle);
    // A handle carries a protocol at most once. Uninstalling depends on this, because handle and
    // GUID together must name a single entry.
    if (target == nullptr || FindEntry(*target, *protocol) != nullptr) return EFI_INVALID_PARAMETER;
  } else {
    // Created only after the arguments have passed, so a refused call leaves no empty handle
    // behind. Separate ownership keeps the handle's address valid when the vector grows.
    handles_.push_back(std::make_unique<Handle>());
    target = handles_.back().get();
    *handle = target;
  }
  const EFI_GUID guid = *protocol;  // the caller's GUID may live in memory a callback frees
  target->Entries.push_back(Entry{guid, interface, installations_++});
  Notify(guid, interface, target);
  return EFI_SUCCESS;
}

void ProtocolDatabase::Notify(const EFI_GUID& protocol, void* interface, Handle* handle) {
  // Registrations made by a callback do not see the installation that ran it.
  const std::size_t count = registrations_.size();
  // All queues are filled before the first callback runs, so a callback can already fetch the
  // interface with its registration key. The loops use indexes because a push_back on a deque
  // invalidates iterators, though not references to its elements.
  for (std::size_t i = 0; i < count; ++i) {
    Registration& registration = registrations_[i];
    if (!registration.Live || !GuidEquals(registration.Protocol, protocol)) continue;
    registration.NotYetLocated.push_back(Installed{handle, interface});
  }
  for (std::size_t i = 0; i < count; ++i) {
    Registration& registration = registrations_[i];
    // Live is tested again here: an earlier callback in this loop may have removed this
    // registration.
    if (!registration.Live || !GuidEquals(registration.Protocol, protocol)) continue;
    ++notificationsDelivered_;
    // The callback's status has no one to go to, as on a platform.
    (void)registration.Function(&protocol, interface, handle);
  }
}

EFI_STATUS ProtocolDatabase::UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                        void* interface) {
  Handle* target = FindHandle(handle);
  if (protocol == nullptr || target == nullptr) return EFI_INVALID_PARAMETER;
  Entry* entry = FindEntry(*target, *protocol);
  if (entry == nullptr || entry->Interface != interface) return EFI_NOT_FOUND;
  target->Entries.erase(target->Entries.begin() + (entry - target->Entries.data()));
  // Drops the interface from queues that have not handed it out yet; otherwise a later
  // LocateProtocol with a key would return an interface that is no longer installed.
  for (Registration& registration : registrations_) {
    std::erase_if(registration.NotYetLocated, [&](const Installed& installed) {
      return installed.Owner == target && GuidEquals(registration.Protocol, *protocol);
    });
  }
  if (target->Entries.empty()) {
    std::erase_if(handles_, [target](const auto& owned) { return owned.get() == target; });
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateProtocol(const EFI_GUID* protocol, void* registration,
                                            void** interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  if (registration != nullptr) {
    Registration* key = FindRegistration(registration);
    if (key == nullptr) return EFI_INVALID_PARAMETER;
    if (key->NotYetLocated.empty()) return EFI_NOT_FOUND;
    *interface = key->NotYetLocated.front().Interface;
    // Each queued interface is returned once: after installations A and B, three calls give A, B
    // and EFI_NOT_FOUND.
    key->NotYetLocated.pop_front();
    return EFI_SUCCESS;
  }
  const Entry* first = nullptr;
  // Handle order is not installation order once an old handle gains another protocol, so every
  // handle is searched. If H1 is created with some other protocol (sequence 0), H2 with this one
  // (1), and H1 then gains this one (2), the loop meets 2 first and replaces it with 1.
  for (const auto& handle : handles_) {
    const Entry* entry = FindEntry(*handle, *protocol);
    if (entry != nullptr && (first == nullptr || entry->Sequence < first->Sequence)) first = entry;
  }
  if (first == nullptr) return EFI_NOT_FOUND;
  *interface = first->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                            void** interface) {
  Handle* target = FindHandle(handle);
  if (protocol == nullptr || interface == nullptr || target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry* entry = FindEntry(*target, *protocol);
  // *interface is left untouched here, whereas LocateProtocol sets it to null before it searches.
  if (entry == nullptr) return EFI_UNSUPPORTED;
  *interface = entry->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::RegisterProtocolNotify(const EFI_GUID* protocol,
                                                    EFI_SMM_NOTIFY_FN function,
                                                    void** registration) {
  if (protocol == nullptr || registration == nullptr) return EFI_INVALID_PARAMETER;
  // On this path *registration is an input, the key to remove; on the other it is only written.
  if (function == nullptr) {
    Registration* key = FindRegistration(*registration);
    if (key == nullptr || !GuidEquals(key->Protocol, *protocol)) return EFI_NOT_FOUND;
    key->Live = false;  // kept, so that keys of other registrations stay valid
    key->NotYetLocated.clear();
    return EFI_SUCCESS;
  }
  // The queue starts empty, so interfaces installed earlier are not found through this key, though
  // a LocateProtocol without a key finds them.
  registrations_.push_back(Registration{*protocol, function, true, {}});
  *registration = &registrations_.back();
  return EFI_SUCCESS;
}

EFI_HANDLE ProtocolDatabase::InstallFromPlatform(const EFI_GUID& protocol, void* interface,
                                                 EFI_HANDLE handle) {
  // The by-value parameter serves as the in/out handle: when it is null, the new handle is written
  // into it and returned below.
  EFI_STATUS status = InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, interface);
  if (EFI_ERROR(status)) throw std::logic_error("platform protocol installation failed");
  return handle;
}

bool ProtocolDatabase::IsInstalled(const EFI_GUID& protocol) const {
  return !HandlesWith(protocol).empty();
}

std::vector<EFI_HANDLE> ProtocolDatabase::HandlesWith(const EFI_GUID& protocol) const {
  std::vector<EFI_HANDLE> found;
  for (const auto& handle : handles_) {
    if (FindEntry(*handle, protocol) != nullptr) found.push_back(handle.get());
  }
  return found;
}

}  // namespace host
