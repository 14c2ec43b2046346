#pragma once

// The few C functions of libebook (with libedataserver, libebook-contacts
// and GLib below it) that the MAPI kind calls, declared here and bound by
// name, so the server builds without the library's headers and loads where
// it is absent.

#include <cstdint>

extern "C"
{
    struct GError
    {
        std::uint32_t domain;
        int code;
        char* message;
    };
    struct GSList
    {
        void* data;
        GSList* next;
    };
}

// Opaque GObjects of the library.
using ESourceRegistry = void;
using ESource = void;
using EBookClient = void;
using EContact = void;

struct EdsFunctions
{
    ESourceRegistry* (*e_source_registry_new_sync)(void* cancellable, GError** error);
    ESource* (*e_source_registry_ref_default_address_book)(ESourceRegistry* registry);
    const char* (*e_source_get_uid)(ESource* source);
    EBookClient* (*e_book_client_connect_sync)(ESource* source, std::uint32_t waitSeconds,
                                               void* cancellable, GError** error);
    int (*e_book_client_get_contacts_sync)(EBookClient* client, const char* sexp, GSList** contacts,
                                           void* cancellable, GError** error);
    int (*e_book_client_get_contact_sync)(EBookClient* client, const char* uid, EContact** contact,
                                          void* cancellable, GError** error);
    int (*e_book_client_add_contact_sync)(EBookClient* client, EContact* contact,
                                          std::uint32_t flags, char** addedUid, void* cancellable,
                                          GError** error);
    int (*e_book_client_modify_contact_sync)(EBookClient* client, EContact* contact,
                                             std::uint32_t flags, void* cancellable,
                                             GError** error);
    int (*e_book_client_remove_contact_by_uid_sync)(EBookClient* client, const char* uid,
                                                    std::uint32_t flags, void* cancellable,
                                                    GError** error);
    EContact* (*e_contact_new_from_vcard)(const char* vcard);
    char* (*e_vcard_to_string)(void* vcard, int format);
    const char* (*e_get_user_data_dir)();
    void (*g_object_unref)(void* object);
    void (*g_slist_free)(GSList* list);
    void (*g_free)(void* memory);
    void (*g_error_free)(GError* error);
};

// vCard 3.0, as EVC_FORMAT_VCARD_30.
constexpr int kEdsVCard30 = 1;
// The query that matches every contact.
inline constexpr char kEdsAllContacts[] = "(contains \"x-evolution-any-field\" \"\")";
