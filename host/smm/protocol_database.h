// The SMM protocol database: handles carrying (GUID, interface) entries, and the
// notifications registered for protocols that are installed later.
//
// Handles are kept in creation order and each handle's entries in installation
// order, so "the first installed" interface is well defined. A notification
// runs synchronously inside the installation that triggers it, after the
// interface is in the database, in the order the notifications were registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "uefi/smm_system_table.h"

namespace host {

class ProtocolDatabase {
 public:
  ProtocolDatabase() = default;
  ProtocolDatabase(const ProtocolDatabase&) = delete;
  ProtocolDatabase& operator=(const ProtocolDatabase&) = delete;

  // SmmInstallProtocolInterface. A null *handle makes a new handle, returned in
  // *handle. A null interface is allowed (event-style protocols carry none).
  //   EFI_INVALID_PARAMETER  null `handle` or `protocol`, an interface type other
  //                          than EFI_NATIVE_INTERFACE, *handle not a handle of
  //                          this database, or `protocol` already on the handle
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                      EFI_INTERFACE_TYPE interfaceType, void* interface);

  // Removes one entry; a handle left without entries is deleted.
  //   EFI_INVALID_PARAMETER  null `protocol` or unknown handle
  //   EFI_NOT_FOUND          the handle does not carry `protocol` with `interface`
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                        void* interface);

  // SmmLocateProtocol. Without `registration`: the first installed interface of
  // `protocol`. With the key of a RegisterProtocolNotify: the next interface
  // installed since the registration that has not been returned yet.
  //   EFI_INVALID_PARAMETER  null `protocol` or `interface`, unknown registration
  //   EFI_NOT_FOUND          no such interface (*interface is set to null)
  EFI_STATUS LocateProtocol(const EFI_GUID* protocol, void* registration, void** interface);

  // SmmHandleProtocol.
  //   EFI_INVALID_PARAMETER  null `protocol` or `interface`, unknown handle
  //   EFI_UNSUPPORTED        the handle does not carry `protocol`
  EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);

  // SmmRegisterProtocolNotify. `function` runs for every later installation of
  // `protocol`; interfaces installed before the call do not trigger it. A null
  // `function` removes the registration *registration.
  //   EFI_INVALID_PARAMETER  null `protocol` or `registration`
  //   EFI_NOT_FOUND          null `function` and *registration is not a live
  //                          registration for `protocol`
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID* protocol, EFI_SMM_NOTIFY_FN function,
                                    void** registration);

  // The platform's side: installs `protocol` on a new handle (or `handle`)
  // exactly as a driver would, notifications included. Throws std::logic_error
  // when the installation fails. Returns the handle.
  EFI_HANDLE InstallFromPlatform(const EFI_GUID& protocol, void* interface,
                                 EFI_HANDLE handle = nullptr);

  bool IsInstalled(const EFI_GUID& protocol) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID& protocol) const;  // creation order
  std::size_t HandleCount() const { return handles_.size(); }
  std::size_t NotificationsDelivered() const { return notificationsDelivered_; }

 private:
  struct Entry {
    EFI_GUID Protocol;
    void* Interface;
    std::uint64_t Sequence;  // installation order across the whole database
  };
  struct Handle {
    std::vector<Entry> Entries;
  };
  struct Installed {
    Handle* Owner;
    void* Interface;
  };
  struct Registration {
    EFI_GUID Protocol;
    EFI_SMM_NOTIFY_FN Function;
    bool Live;
    std::deque<Installed> NotYetLocated;
  };

  Handle* FindHandle(EFI_HANDLE handle) const;
  Registration* FindRegistration(const void* key);
  static Entry* FindEntry(Handle& handle, const EFI_GUID& protocol);
  void Notify(const EFI_GUID& protocol, void* interface, Handle* handle);

  std::vector<std::unique_ptr<Handle>> handles_;
  std::deque<Registration> registrations_;  // a deque: registration keys stay valid
  std::uint64_t installations_ = 0;
  std::size_t notificationsDelivered_ = 0;
};

}  // namespace host
