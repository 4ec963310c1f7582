export function OnboardingPage() {
  return (
    <main className="min-h-screen p-8">
      <h1 className="text-display-md">Welcome to Quillory</h1>
      <p className="text-body-md text-body mt-2">Let's get you dictating.</p>
    </main>
  );
}
