// The qualified function name of a record, as MSVC's __FUNCTION__ would give it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plog/Appenders/IAppender.h"
#include "plog/Log.h"

namespace {

// Pairs a compiler signature with the name processFuncName must give for it.
struct Case {
  const char* signature;
  const char* expected;
};

// Signatures as g++ and clang print them.
const Case kCases[] = {
    {"int main()", "main"},
    {"main()", "main"},
    {"int Tamrel::vpn::Leaf::LeafProxy::LeafStart(const std::string&) const",
     "Tamrel::vpn::Leaf::LeafProxy::LeafStart"},
    {"grpc::Status VpnServiceImpl::StartVpn(grpc::ServerContext*, const "
     "OrvaneChannel::CommonRequest*, "
     "OrvaneChannel::CommonReply*)",
     "VpnServiceImpl::StartVpn"},
    {"void ServiceStart(DWORD, LPWSTR*)", "ServiceStart"},
    {"static void Tamrel::vpn::Leaf::LeafProxy::S()", "Tamrel::vpn::Leaf::LeafProxy::S"},
    {"virtual Tamrel::vpn::Leaf::LeafProxy::~LeafProxy()",
     "Tamrel::vpn::Leaf::LeafProxy::~LeafProxy"},
    {"Tamrel::vpn::Leaf::LeafProxy::LeafProxy()", "Tamrel::vpn::Leaf::LeafProxy::LeafProxy"},
    {"std::map<int, std::vector<int> > ns::C::Get(int) volatile &&", "ns::C::Get"},
    {"const char* cf()", "cf"},
    {"const char *cf()", "cf"},
    {"ns::C &ns::C::operator<<(int)", "ns::C::operator <<"},
    {"std::string Foo::Name[abi:cxx11]() const", "Foo::Name"},
    // Operators.
    {"bool ns::C::operator<(const ns::C&) const", "ns::C::operator <"},
    {"bool ns::C::operator>(int)", "ns::C::operator >"},
    {"bool ns::C::operator>>=(int)", "ns::C::operator >>="},
    {"bool ns::C::operator->*(int)", "ns::C::operator ->*"},
    {"bool ns::C::operator()(int) &", "ns::C::operator ()"},
    {"bool ns::C::operator[](int)", "ns::C::operator []"},
    {"auto ns::C::operator<=>(const ns::C&) const", "ns::C::operator <=>"},
    {"ns::C::operator int() const", "ns::C::operator int"},
    {"ns::C::operator std::map<int, int>() const", "ns::C::operator std::map<int, int>"},
    {"static void* ns::C::operator new(size_t)", "ns::C::operator new"},
    {"static void ns::C::operator delete [](void*)", "ns::C::operator delete []"},
    // Lambdas (g++ names the closure, clang its call operator).
    {"main()::<lambda()>", "main::<lambda>::operator ()"},
    {"Tamrel::vpn::Leaf::LeafProxy::LeafStart(const std::string&) const::<lambda(int)>",
     "Tamrel::vpn::Leaf::LeafProxy::LeafStart::<lambda>::operator ()"},
    {"Tamrel::vpn::Leaf::LeafProxy::LeafStart(const std::string&) const::<lambda(int)>::<lambda()>",
     "Tamrel::vpn::Leaf::LeafProxy::LeafStart::<lambda>::operator ()::<lambda>::operator ()"},
    {"ns::f()::<lambda(auto:11)> [with auto:11 = int]", "ns::f::<lambda>::operator ()"},
    {"bool ns::C::operator<(const ns::C&) const::<lambda()>",
     "ns::C::operator <::<lambda>::operator ()"},
    {"auto main()::(anonymous class)::operator()() const", "main::<lambda>::operator ()"},
    {"auto ns::f(const std::string &)::(anonymous class)::operator()(int)::(anonymous "
     "class)::operator()() "
     "const",
     "ns::f::<lambda>::operator ()::<lambda>::operator ()"},
    {"auto ns::f()::(lambda at a.cpp:3:5)::operator()() const", "ns::f::<lambda>::operator ()"},
    // Local classes keep the enclosing function, without its parameters.
    {"void ns::C::Run(const std::string&) const::Local::m() volatile", "ns::C::Run::Local::m"},
    // Anonymous namespaces.
    {"void {anonymous}::anon()", "`anonymous-namespace'::anon"},
    {"void {anonymous}::A::f()", "`anonymous-namespace'::A::f"},
    {"void (anonymous namespace)::A::f()", "`anonymous-namespace'::A::f"},
    // Templates: a function template's own arguments are dropped, a class template's kept.
    {"T tf(T) [with T = double]", "tf"},
    {"T tf(T) [T = double]", "tf"},
    {"int tf<int>(int)", "tf"},
    {"void Box<T, U>::put(T) [with T = int; U = std::__cxx11::basic_string<char>]",
     "Box<int, std::__cxx11::basic_string<char>>::put"},
    {"std::vector<V> Box<T, U>::get(V) [with V = char; T = int; U = std::map<int, int>]",
     "Box<int, std::map<int, int>>::get"},
    {"void Box<int, std::basic_string<char>>::put(T) [T = int, U = std::basic_string<char>]",
     "Box<int, std::basic_string<char>>::put"},
    {"void Arr<T>::f() [with T = int [3]]", "Arr<int [3]>::f"},
    // A function returning a function pointer.
    {"void (* fp(int))(int)", "fp"},
    {"void (*fp(int))(int)", "fp"},
};

// Each case is checked on its own, and a failure prints its signature.
TEST(FuncName, DerivesMsvcStyleQualifiedNames) {
  for (const Case& c : kCases) {
    EXPECT_EQ(plog::util::processFuncName(c.signature), c.expected) << c.signature;
  }
}

TEST(FuncName, KeepsTextWithoutARecognisableNameAndToleratesNull) {
  // Null gives the same empty result as an empty string.
  EXPECT_EQ(plog::util::processFuncName(""), "");
  EXPECT_EQ(plog::util::processFuncName(nullptr), "");
  EXPECT_EQ(plog::util::processFuncName("f(int"), "f");  // unbalanced: cut at the parenthesis
}

// Records made by the macros in real functions, whatever compiler built this test.
class Capture : public plog::IAppender {
 public:
  // The text is copied because the record lives only for the duration of write.
  void write(const plog::Record& record) override { funcs.emplace_back(record.getFunc()); }
  std::vector<std::string> funcs;
};

// Kept apart from the instance ids used in the other tests (10–18 and 30), so this logger is the
// only one get<40>() can answer.
constexpr int kInstance = 40;

}  // namespace

namespace Tamrel::vpn::Leaf {
// Real functions for the kinds of names listed in kCases: a member, a lambda inside a member, an
// operator and a static member.
struct LeafProxy {
  int LeafStart(const std::string&) const {
    PLOG_INFO_(kInstance) << "start";
    // A lambda adds ::<lambda>::operator () after the name of its enclosing function.
    auto engine = [] { PLOGI_(kInstance) << "engine"; };
    engine();
    return 0;
  }
  bool operator==(const LeafProxy&) const {
    PLOGD_(kInstance) << "compare";
    return true;
  }
  static void Exit() { PLOGE_(kInstance) << "exit"; }
};
}  // namespace Tamrel::vpn::Leaf

namespace {
// Defined in an anonymous namespace, so its name gains the `anonymous-namespace' prefix.
void AnonymousHelper() { PLOGI_(kInstance) << "helper"; }

// The class template's argument T stays in the name, while the member template's argument U is
// dropped.
template <class T>
struct Holder {
  template <class U>
  void Put(U) {
    PLOGI_(kInstance) << "put";
  }
};
}  // namespace

TEST(FuncName, MacroRecordsCarryTheDerivedName) {
  // A maximum of debug lets the PLOGD record through; while the logger exists, it is what
  // get<40>() answers.
  plog::Logger<kInstance> logger(plog::debug);
  Capture capture;
  logger.addAppender(&capture);

  Tamrel::vpn::Leaf::LeafProxy proxy;
  // Logs twice: once from LeafStart itself and once from its lambda.
  proxy.LeafStart("x");
  (void)(proxy == proxy);
  Tamrel::vpn::Leaf::LeafProxy::Exit();
  AnonymousHelper();
  Holder<int>().Put('c');
  Holder<double>().Put('c');  // the name is kept per template instance, not per source line

  // Seven names, in call order, one per macro that ran.
  EXPECT_EQ(capture.funcs, (std::vector<std::string>{
                               "Tamrel::vpn::Leaf::LeafProxy::LeafStart",
                               "Tamrel::vpn::Leaf::LeafProxy::LeafStart::<lambda>::operator ()",
                               "Tamrel::vpn::Leaf::LeafProxy::operator ==",
                               "Tamrel::vpn::Leaf::LeafProxy::Exit",
                               "`anonymous-namespace'::AnonymousHelper",
                               "`anonymous-namespace'::Holder<int>::Put",
                               "`anonymous-namespace'::Holder<double>::Put",
                           }));
}
