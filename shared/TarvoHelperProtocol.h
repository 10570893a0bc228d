#pragma once

// The requests the credential service answers, as both sides of the bus connection know them. A URL
// travels as its absolute string and a credential as (user name, password, URL). The introspection
// data doubles as the type check: the service refuses a request whose arguments have another
// signature before it reaches any code of ours.
namespace TarvoHelperProtocol {

inline constexpr char busName[] = "com.Drevik.tarvohelper";
inline constexpr char objectPath[] = "/com/Drevik/tarvohelper";
inline constexpr char interfaceName[] = "com.Drevik.TarvoHelperProtocol";

inline constexpr char credentialsSavedFor[] = "CredentialsSavedFor";
inline constexpr char passwordFor[] = "PasswordFor";
inline constexpr char updateCredentials[] = "UpdateCredentials";
inline constexpr char saveCredentials[] = "SaveCredentials";
inline constexpr char allSavedCredentials[] = "AllSavedCredentials";
inline constexpr char deleteCredentials[] = "DeleteCredentials";

inline constexpr char credentialsReplyType[] = "(a(sss))";
inline constexpr char passwordReplyType[] = "(bs)";
inline constexpr char flagReplyType[] = "(b)";

inline constexpr char introspectionXml[] = R"xml(<node>
  <interface name="com.Drevik.TarvoHelperProtocol">
    <method name="CredentialsSavedFor">
      <arg name="url" type="s" direction="in"/>
      <arg name="credentials" type="a(sss)" direction="out"/>
    </method>
    <method name="PasswordFor">
      <arg name="username" type="s" direction="in"/>
      <arg name="url" type="s" direction="in"/>
      <arg name="found" type="b" direction="out"/>
      <arg name="password" type="s" direction="out"/>
    </method>
    <method name="UpdateCredentials">
      <arg name="password" type="s" direction="in"/>
      <arg name="username" type="s" direction="in"/>
      <arg name="url" type="s" direction="in"/>
      <arg name="success" type="b" direction="out"/>
    </method>
    <method name="SaveCredentials">
      <arg name="password" type="s" direction="in"/>
      <arg name="username" type="s" direction="in"/>
      <arg name="url" type="s" direction="in"/>
      <arg name="success" type="b" direction="out"/>
    </method>
    <method name="AllSavedCredentials">
      <arg name="credentials" type="a(sss)" direction="out"/>
    </method>
    <method name="DeleteCredentials">
      <arg name="username" type="s" direction="in"/>
      <arg name="url" type="s" direction="in"/>
      <arg name="success" type="b" direction="out"/>
    </method>
  </interface>
</node>)xml";

} // namespace TarvoHelperProtocol
