/* ENet in the browser build: a page cannot open UDP sockets, so every host and connection fails
   at once and the game's online services report that they are unavailable. Only the entry points
   the game calls exist; the declarations are Debian's libenet-dev headers. */
#include <enet/enet.h>
#include <stdlib.h>
#include <string.h>

/* There is no socket layer to start: the failure is reported, and nothing else changes. */
int enet_initialize(void) { return -1; }

int enet_address_set_host_ip(ENetAddress* address, const char* hostName) {
  (void)address;
  (void)hostName;
  return -1;
}

int enet_address_set_host(ENetAddress* address, const char* hostName) {
  (void)address;
  (void)hostName;
  return -1;
}

ENetPacket* enet_packet_create(const void* data, size_t length, enet_uint32 flags) {
  ENetPacket* p = (ENetPacket*)calloc(1, sizeof(ENetPacket));
  if (!p) return NULL;
  p->data = (enet_uint8*)malloc(length ? length : 1);
  if (!p->data) {
    free(p);
    return NULL;
  }
  if (data && length) memcpy(p->data, data, length);
  p->dataLength = length;
  p->flags = flags;
  return p;
}

void enet_packet_destroy(ENetPacket* packet) {
  if (!packet) return;
  free(packet->data);
  free(packet);
}

ENetHost* enet_host_create(const ENetAddress* address, size_t peers, size_t channels, enet_uint32 in,
                           enet_uint32 out) {
  (void)address, (void)peers, (void)channels, (void)in, (void)out;
  return NULL;
}

void enet_host_destroy(ENetHost* host) { (void)host; }

ENetPeer* enet_host_connect(ENetHost* host, const ENetAddress* address, size_t channels, enet_uint32 data) {
  (void)host, (void)address, (void)channels, (void)data;
  return NULL;
}

int enet_host_service(ENetHost* host, ENetEvent* event, enet_uint32 timeout) {
  (void)host, (void)event, (void)timeout;
  return -1;
}

void enet_host_flush(ENetHost* host) { (void)host; }

int enet_peer_send(ENetPeer* peer, enet_uint8 channel, ENetPacket* packet) {
  (void)peer, (void)channel, (void)packet;
  return -1;
}

void enet_peer_reset(ENetPeer* peer) { (void)peer; }
void enet_peer_disconnect(ENetPeer* peer, enet_uint32 data) { (void)peer, (void)data; }
void enet_peer_disconnect_now(ENetPeer* peer, enet_uint32 data) { (void)peer, (void)data; }
