#pragma once

// What the application exports towards the credential service on its own connection. The service
// knows it as its peer's interface but never calls it.
namespace TarvoInterfaceProtocol {

inline constexpr char interfaceName[] = "com.Drevik.TarvoInterfaceProtocol";
inline constexpr char notificationAction[] = "NotificationAction";

inline constexpr char introspectionXml[] = R"xml(<node>
  <interface name="com.Drevik.TarvoInterfaceProtocol">
    <method name="NotificationAction">
      <arg name="action" type="s" direction="in"/>
      <arg name="identifier" type="s" direction="in"/>
    </method>
  </interface>
</node>)xml";

} // namespace TarvoInterfaceProtocol
