// Makes Layerblend.dll a .NET Standard 2.1 library. mcs compiles against
// Mono's own assemblies and follows the type forwarders of Mono's netstandard
// facade back to them, so what it writes refers to mscorlib and friends. This
// tool points every such type reference at netstandard 2.1.0.0 instead, after
// checking that the facade forwards that type: a type outside .NET Standard
// 2.1 stops the build. Members are not checked; the facade names types only.
//
//   mono Retarget.exe FACADE/netstandard.dll IN.dll OUT.dll
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: Retarget.exe netstandard.dll IN.dll OUT.dll");
            return 2;
        }
        ModuleDefinition facade = ModuleDefinition.ReadModule(args[0]);
        var standard = new HashSet<string>(facade.ExportedTypes.Select(t => t.FullName));
        AssemblyNameReference netstandard = AssemblyNameReference.Parse(facade.Assembly.Name.FullName);
        if (netstandard.Version != new Version(2, 1, 0, 0))
        {
            Console.Error.WriteLine($"{args[0]} is {netstandard.FullName}, not .NET Standard 2.1");
            return 1;
        }

        var reader = new ReaderParameters { ReadSymbols = false };
        using (ModuleDefinition module = ModuleDefinition.ReadModule(args[1], reader))
        {
            var missing = new SortedSet<string>();
            var framework = new HashSet<AssemblyNameReference>();
            module.AssemblyReferences.Add(netstandard);
            foreach (TypeReference type in module.GetTypeReferences())
            {
                // A nested type's scope is its outermost declaring type's.
                TypeReference outer = type;
                while (outer.DeclaringType != null) outer = outer.DeclaringType;
                if (!(outer.Scope is AssemblyNameReference scope) || scope == netstandard) continue;
                if (!standard.Contains(outer.FullName))
                {
                    missing.Add($"{outer.FullName} (from {scope.Name})");
                    continue;
                }
                framework.Add(scope);
                outer.Scope = netstandard;
            }
            if (missing.Count > 0)
            {
                Console.Error.WriteLine("types outside .NET Standard 2.1:\n  " + string.Join("\n  ", missing));
                return 1;
            }
            foreach (AssemblyNameReference old in framework) module.AssemblyReferences.Remove(old);
            string left = string.Join(", ", module.AssemblyReferences.Where(r => r != netstandard).Select(r => r.Name));
            if (left.Length > 0)
            {
                Console.Error.WriteLine($"references besides netstandard remain: {left}");
                return 1;
            }
            module.Write(args[2]);
        }
        return 0;
    }
}
