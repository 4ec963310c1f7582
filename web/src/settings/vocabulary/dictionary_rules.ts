export interface DictionaryPack {
  name: string;
  terms: readonly string[];
}

export const DictionaryPacks: readonly DictionaryPack[] = [
  {
    name: "Frontend",
    terms: ["React", "Vue", "Svelte", "Next.js", "Vite", "TypeScript", "Tailwind", "JSX", "TSX", "ESLint", "Prettier", "npm", "pnpm", "yarn"],
  },
  {
    name: "Backend",
    terms: ["Node.js", "Express", "FastAPI", "Django", "Flask", "PostgreSQL", "MySQL", "Redis", "MongoDB", "gRPC", "GraphQL", "OAuth", "JWT"],
  },
  {
    name: "DevOps",
    terms: ["kubectl", "Kubernetes", "Docker", "Terraform", "Ansible", "Helm", "Prometheus", "Grafana", "GitHub Actions", "GitLab CI", "nginx"],
  },
  {
    name: "AWS",
    terms: ["EC2", "S3", "Lambda", "CloudFront", "DynamoDB", "RDS", "IAM", "VPC", "CloudFormation", "ECS", "EKS", "SQS", "SNS"],
  },
  {
    name: "Data/AI",
    terms: ["pandas", "NumPy", "PyTorch", "TensorFlow", "scikit-learn", "Jupyter", "CUDA", "LLM", "GPT", "embeddings", "Hugging Face"],
  },
  {
    name: "CLI",
    terms: ["grep", "awk", "sed", "jq", "curl", "ssh", "rsync", "tmux", "ripgrep", "fzf", "neovim"],
  },
];

export const DICTIONARY_SAVE_DELAY_MS = 500;

function has_term(list: readonly string[], term: string): boolean {
  const lower = term.toLowerCase();
  return list.some((t) => t.toLowerCase() === lower);
}

/**
 * The list after adding the entry text as one term (commas stay part of it). Null when nothing
 * changes: an empty entry, or a term already listed in any letter case.
 */
export function add_term(list: readonly string[], entry: string): string[] | null {
  const term = entry.trim();
  if (term === "" || has_term(list, term)) return null;
  return [...list, term];
}

/** The pack's terms not yet listed, in pack order. */
export function pack_remaining(list: readonly string[], pack: DictionaryPack): string[] {
  return pack.terms.filter((t) => !has_term(list, t));
}

/** Removes every entry exactly equal to the term; letter case counts here. */
export function remove_term(list: readonly string[], term: string): string[] {
  return list.filter((t) => t !== term);
}

export function term_count_text(count: number): string {
  return `${count} ${count === 1 ? "term" : "terms"}`;
}
